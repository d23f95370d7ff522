// The one open file of block I/O.
#include <sys/stat.h>

#include <cerrno>

#include "tessaro/Codes.h"
#include "tessaro/shared/LocalFile.h"
#include "tessaro/shared/StorageDevice.h"
#include "tessaro/shared/StorageParts.h"

namespace tessaro::kit {
LONG StorageDevice::OpenRead(size_t index) {
    Quiet quiet;
    return OpenReadWatched(index, quiet);
}

// A device without partial reads hands the whole file over here, so this is
// where a block read shows its progress and can be cancelled.
LONG StorageDevice::OpenReadWatched(size_t index, Progress& progress) {
    Forget();
    if (open_) return result::kCloseFileFirst;
    if (!connected_) return result::kConnectionFailed;
    const Entry* found = FileAt(index);
    if (found == nullptr) return result::kOpenSourceFailed;
    auto file = std::make_unique<OpenFile>();
    // Copied, since found points into entries_. The new OpenFile also stays out of open_ until it
    // is ready: if the device goes during GetInto, Lose clears entries_, levels_ and open_ but
    // leaves this one alone.
    file->entry = *found;
    file->place = levels_.back().place;
    file->name = found->name;
    file->size = found->size;
    file->partial = LackOf(*storage_, Ability::ReadPart).empty();
    if (!file->partial) {
        if (!file->staged.Make(staging_)) return result::kCreateDestinationFailed;
        StagedSink sink(file->staged.fd.get());
        const LONG got = GetInto(file->entry, sink, progress);
        // A local write error is the cause of whatever GetInto answered, so it decides the code.
        if (sink.error()) return fs::WriteFailure(sink.error());
        if (got != result::kOk) return got;
        struct stat st {};
        if (::fstat(sink.fd(), &st) != 0 || ::lseek(sink.fd(), 0, SEEK_SET) != 0)
            return result::kOpenSourceFailed;
        // What arrived counts, not what the listing said. ReadBlock finds the end from this size,
        // and one that is too large would make its last read fail.
        file->size = static_cast<uint64_t>(st.st_size);
    }
    file->atEnd = file->size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG StorageDevice::OpenWrite(const std::string& name, uint32_t size) {
    Forget();
    if (open_) return result::kCloseFileFirst;
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return NotAName(name, result::kInvalidValue);
    const Level& level = levels_.back();
    if (level.spaces || spaces_.empty()) return result::kCreateDestinationFailed;
    // Taken answers false only with the levels still in place, so the reference to the current
    // level stays good below.
    if (Taken(name)) return result::kAlreadyExists;
    auto file = std::make_unique<OpenFile>();
    file->writing = true;
    if (!file->staged.Make(staging_)) return result::kCreateDestinationFailed;
    file->name = name;
    file->place = level.place;
    // This is the caller's promise: CloseFileWatched sends the file only when exactly this many
    // bytes were written.
    file->size = size;
    file->atEnd = size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG StorageDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    Forget();
    block.clear();
    if (!connected_) return result::kConnectionFailed;
    if (!open_ || open_->writing) return result::kOpenFileFirst;
    // Reading at the end is no error: the answer is Ok with an empty block. An empty file is in
    // this state from the start.
    if (open_->atEnd) return result::kOk;
    if (progress.Cancelled()) return result::kTransferFailed;
    const uint64_t left = open_->size - open_->done;
    // With the default block size of 65536, a file of 150000 bytes is read as 65536, 65536 and
    // 18928.
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, storage_->BlockSize()));
    if (open_->partial) {
        const Outcome o = storage_->ReadPart(open_->place, open_->entry, open_->done, want, block);
        if (o != Outcome::Ok) {
            block.clear();
            // Code may call Lose, which frees open_, so open_ must not be touched after this.
            return Code(o, Kind::Download);
        }
        // A device that answers nothing would keep the reader going forever.
        if (block.empty()) return result::kTransferFailed;
        if (block.size() > want) block.resize(want);
    } else {
        block.resize(want);
        ssize_t n;
        do n = ::read(open_->staged.fd.get(), block.data(), block.size());
        while (n < 0 && errno == EINTR);
        // Zero bytes is a failure too: the end was answered above, so the staged file holds less
        // than its size says.
        if (n <= 0) {
            block.clear();
            return result::kTransferFailed;
        }
        block.resize(static_cast<size_t>(n));
    }
    // Flow is given the count before this block; the block itself is reported through Moved.
    Flow flow(progress, *storage_, open_->size, open_->done);
    open_->done += block.size();
    open_->atEnd = open_->done >= open_->size;
    // Code asks Present first: if the device went away the session is dropped, while a plain
    // cancel leaves the file open until it is closed.
    if (!flow.Moved(block.size())) return Code(Outcome::Cancelled, Kind::Download);
    return result::kOk;
}

LONG StorageDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    Forget();
    if (!connected_) return result::kConnectionFailed;
    if (!open_ || !open_->writing) return result::kOpenFileFirst;
    if (progress.Cancelled()) return result::kTransferFailed;
    if (const int err = fs::WriteAll(open_->staged.fd.get(), data, size)) {
        Say(LocalReason("staging", err));
        return fs::WriteFailure(err);
    }
    Flow flow(progress, *storage_, open_->size, open_->done);
    // Writing past the promised size is not stopped here. With a size of 100 and two blocks of 60,
    // atEnd is true at 120, but the close finds 120 is not 100 and sends nothing.
    open_->done += size;
    open_->atEnd = open_->done >= open_->size;
    if (!flow.Moved(size)) return Code(Outcome::Cancelled, Kind::Upload);
    return result::kOk;
}

LONG StorageDevice::CloseFile(bool cancelled) {
    Quiet quiet;
    return CloseFileWatched(cancelled, quiet);
}

// A written file goes to the device whole when it is closed.
LONG StorageDevice::CloseFileWatched(bool cancelled, Progress& progress) {
    Forget();
    if (!open_) return result::kOk;
    // Taken out of open_ first, so the file counts as closed whatever happens below, and its
    // staged copy lives until the put is over. A second close finds nothing open and answers Ok.
    std::unique_ptr<OpenFile> file = std::move(open_);
    if (!file->writing) return result::kOk;
    // Only a whole file reaches the device.
    if (file->done != file->size) return cancelled ? result::kOk : result::kTransferFailed;
    if (!connected_) return result::kTransferFailed;
    // Writing left the offset at the end. The descriptor from dup shares that offset, so rewinding
    // here makes the source start at its first byte.
    if (::lseek(file->staged.fd.get(), 0, SEEK_SET) != 0) return result::kTransferFailed;
    LocalSource source(fs::UniqueFd(::dup(file->staged.fd.get())), file->staged.path);
    if (source.code() != result::kOk) return source.code();
    return Reread(PutInto(file->place, file->name, source, progress));
}

LONG StorageDevice::FileState() const {
    if (!open_) return filestate::kClosed;
    return open_->atEnd ? filestate::kEnd : filestate::kMore;
}
}  // namespace tessaro::kit

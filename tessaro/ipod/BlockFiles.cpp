// Block I/O on an iPod's library: a track is read from its file, an image as
// the BMP file it is copied out as; what is written block by block is kept
// in a local file and added whole when it closes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tessaro/Codes.h"
#include "tessaro/ipod/OpenFile.h"

namespace tessaro::ipod {
namespace {
// The most one ReadBlock call returns, in bytes. An image of 150000 bytes comes as 65536, 65536
// and then 18928.
constexpr size_t kReadBlock = 65536;

}  // namespace

// Fills a local OpenFile and moves it into open_ only once everything has worked, so a failed open
// leaves no file open. A track is read from its descriptor as blocks are asked for; an image is
// rendered whole into memory first.
LONG IpodDevice::OpenRead(size_t index) {
    if (Folders()) return folders_->OpenRead(index);
    if (open_) return result::kCloseFileFirst;
    auto file = std::make_unique<OpenFile>();
    if (const Ref* ref = At(index, Ref::kTrack)) {
        if (const LONG opened =
                OpenTrack(static_cast<Itdb_Track*>(ref->object), file->reader, file->size))
            return opened;
    } else if (const Ref* image = At(index, Ref::kImage)) {
        if (const LONG rendered =
                RenderImage(static_cast<Itdb_Artwork*>(image->object), file->bytes))
            return rendered;
        file->fromBytes = true;
        file->size = file->bytes.size();
    } else if (const Ref* note = At(index, Ref::kNote)) {
        // open_ stays empty here, which is what makes the later ReadBlock, FileState and CloseFile
        // calls go to folders_ as well.
        return folders_->OpenRead(note->note);
    } else {
        return result::kOpenSourceFailed;
    }
    // An empty file is at its end at once, so the first ReadBlock returns kOk with no data.
    file->atEnd = file->size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG IpodDevice::OpenWrite(const std::string& name, uint32_t size) {
    if (Folders()) return folders_->OpenWrite(name, size);
    if (where_ == Where::kTop && !(mode_ & (kPlaylists | kPhotoAlbums)))
        return folders_->OpenWrite(name, size);
    if (open_) return result::kCloseFileFirst;
    // Must come before the name is joined to the temporary path below, so that the file stays
    // inside that folder.
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    // Written locally first: the track or photo is added whole when it closes.
    auto file = std::make_unique<OpenFile>();
    file->writing = true;
    file->temp = std::make_unique<LocalTemp>();
    if (file->temp->path().empty()) return result::kCreateDestinationFailed;
    // O_EXCL makes the open fail if the name already exists, and mode 0600 keeps the file to its
    // owner.
    file->writer.reset(::open((file->temp->path() / name).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file->writer.valid()) return result::kCreateDestinationFailed;
    file->name = name;
    file->size = size;
    file->atEnd = size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG IpodDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    if (!open_ && folders_) return folders_->ReadBlock(block, progress);
    block.clear();
    if (!open_ || open_->writing) return result::kOpenFileFirst;
    if (open_->atEnd) return result::kOk;
    if (open_->fromBytes) {
        const size_t n = std::min<size_t>(kReadBlock, open_->bytes.size() - open_->done);
        block.assign(open_->bytes.begin() + static_cast<ptrdiff_t>(open_->done),
                     open_->bytes.begin() + static_cast<ptrdiff_t>(open_->done + n));
    } else {
        block.resize(kReadBlock);
        ssize_t n;
        // A signal can interrupt the read before any data arrives; that is no error, so it is
        // tried again.
        do n = ::read(open_->reader.get(), block.data(), block.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            block.clear();
            return Failure(result::kTransferFailed);
        }
        block.resize(static_cast<size_t>(n));
        // A track shorter than its recorded size ends here; without this, callers waiting for the
        // end would loop on empty blocks.
        if (n == 0) open_->atEnd = true;
    }
    open_->done += block.size();
    open_->atEnd = open_->atEnd || open_->done >= open_->size;
    // By now the block is filled and counted, so a stop asked for through progress fails the call
    // without undoing the read.
    if (!progress.Moved(block.size())) return result::kTransferFailed;
    progress.SetPercent(open_->size ? 100.0 * open_->done / open_->size : 100.0);
    return result::kOk;
}

LONG IpodDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    if (!open_ && folders_) return folders_->WriteBlock(data, size, progress);
    if (!open_ || !open_->writing) return result::kOpenFileFirst;
    // A failed write leaves the count as it was, so the file stays short and CloseFile will not
    // add it.
    if (const int err = fs::WriteAll(open_->writer.get(), data, size)) return fs::WriteFailure(err);
    open_->done += size;
    open_->atEnd = open_->done >= open_->size;
    if (!progress.Moved(size)) return result::kTransferFailed;
    // The test for zero avoids a division by zero when the announced size is 0.
    progress.SetPercent(open_->size ? 100.0 * open_->done / open_->size : 100.0);
    return result::kOk;
}

LONG IpodDevice::CloseFile(bool cancelled) {
    if (!open_) {
        if (!folders_) return result::kOk;
        const LONG closed = folders_->CloseFile(cancelled);
        if (closed == result::kOk && !Folders()) List();
        return closed;
    }
    // Taking the file out of open_ first frees the slot whatever happens next, and the local
    // file's resources are released on every return.
    std::unique_ptr<OpenFile> file = std::move(open_);
    if (!file->writing) return result::kOk;
    // Only a file with exactly the announced size is added. With 600 of 1000 bytes written, a
    // cancelled close returns kOk and any other returns kTransferFailed.
    if (file->done != file->size) return cancelled ? result::kOk : result::kTransferFailed;
    // Some write errors show up only on closing, so the result is checked before CopyIn reads the
    // file.
    if (file->writer.Close() != 0) return result::kWriteDestinationFailed;
    Quiet quiet;
    return CopyIn((file->temp->path() / file->name).string(), file->name, quiet);
}

LONG IpodDevice::FileState() const {
    if (!open_) return folders_ ? folders_->FileState() : filestate::kClosed;
    return open_->atEnd ? filestate::kEnd : filestate::kMore;
}
}  // namespace tessaro::ipod

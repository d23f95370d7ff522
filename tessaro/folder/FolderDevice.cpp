#include "tessaro/folder/FolderDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tessaro/Codes.h"

namespace tessaro {
namespace {
constexpr size_t kReadBlock = 65536;

// The kernel tests for an existing target and renames in one step, failing with EEXIST. A separate
// check beforehand would leave a gap in which a new file could appear and be overwritten.
int RenameNoReplace(int dir, const char* from, const char* to) {
    return static_cast<int>(::syscall(SYS_renameat2, dir, from, dir, to, RENAME_NOREPLACE));
}

bool Exists(int folder, const std::string& name) {
    struct stat st {};
    // The link itself is examined, so a symlink takes up the name even when its target is missing.
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A full local disk is the tester's side failing to write, not the device's
// memory being full.
LONG LocalWriteFailure(LONG code) {
    return code == result::kMemoryFull ? result::kWriteDestinationFailed : code;
}

struct SplitPath {
    std::string folder;
    std::string name;
};
// "a.txt" gives "." and "a.txt", and "/a.txt" gives "/" and "a.txt". "/x/" gives "/x" and an empty
// name, which CopyOut refuses.
SplitPath Split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}
}  // namespace

// The state of the open file: `reader` serves ReadBlock, `writer` serves WriteBlock. `size` is the
// length found or announced at opening, `done` the bytes counted by Moved, and `atEnd` what
// FileState reports.
struct FolderDevice::OpenFile {
    bool writing = false;
    fs::UniqueFd reader;
    std::unique_ptr<fs::TempFile> writer;
    std::string name;
    uint64_t size = 0;
    uint64_t done = 0;
    bool atEnd = false;
};

FolderDevice::FolderDevice(DeviceSpec spec) : spec_(std::move(spec)) {}

// Defined here because unique_ptr needs the complete OpenFile to delete it, and the header only
// declares that type.
FolderDevice::~FolderDevice() = default;

bool FolderDevice::Vanished() const {
    return root_.GoneFrom(spec_.folder);
}

bool FolderDevice::IsConnected() const {
    return connected_ && !Vanished();
}

LONG FolderDevice::Because(LONG code, const std::string& why) {
    reason_ = why;
    return Failure(code);
}

LONG FolderDevice::BecauseErrno(LONG code, int err, const std::string& path) {
    return Because(code, std::string(std::strerror(err)) + ": " + path);
}

std::string FolderDevice::PathOf(const std::string& name) const {
    return LevelPath() + "/" + name;
}

LONG FolderDevice::Failure(LONG code) {
    if (connected_ && Vanished()) {
        connected_ = false;
        reason_ = "the storage folder has gone: " + spec_.folder.string();
        return code == result::kTransferFailed || code == result::kMemoryFull ||
                       code == result::kCreateDestinationFailed ||
                       code == result::kWriteDestinationFailed || code == result::kOpenSourceFailed
                   ? result::kTransferFailed
                   : result::kFailed;
    }
    return code;
}

LONG FolderDevice::DetectServices(Progress&) {
    return result::kOk;
}

LONG FolderDevice::Connect(LONG, Progress& progress) {
    progress.SetPhase(phase::kHandshake);
    if (progress.Cancelled()) return result::kConnectionFailed;
    fs::UniqueFd root(::open(spec_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!root.valid() || ::fstat(root.get(), &st) != 0) return result::kConnectionFailed;
    root_.Hold(std::move(root), st);
    // Set before the first listing, so that Failure can clear it again if the drive vanishes by
    // then.
    connected_ = true;
    progress.SetPercent(100);
    return GoToRoot();
}

LONG FolderDevice::Disconnect(Progress& progress) {
    progress.SetPhase(phase::kDisconnect);
    // This comes before the flush, so a block write still open is given up even when the flush
    // fails and the device stays connected.
    open_.reset();
    // The tester may pull a drive as soon as this succeeds: what was written
    // must be on it by then. On a failed flush the device stays connected.
    if (spec_.removable && connected_ && !Vanished() && ::syncfs(root_.get()) != 0)
        return result::kFailed;
    // An open descriptor keeps a mounted drive busy, so those of the levels and the root are all
    // released before success is reported.
    levels_.clear();
    levelNames_.clear();
    items_ = std::make_shared<const std::vector<Item>>();
    root_.reset();
    connected_ = false;
    progress.SetPercent(100);
    return result::kOk;
}

std::vector<Memory> FolderDevice::Memories() const {
    struct statvfs vfs {};
    if (!root_.valid() || ::fstatvfs(root_.get(), &vfs) != 0) return {};
    // The block counts are in units of f_frsize, with f_bsize standing in when that is 0. With
    // 4096-byte units, 1000 blocks, 400 free and 350 available to ordinary users, the figures are
    // 2400 KB in use and 1400 KB available.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return {Memory{spec_.memory, (vfs.f_blocks - vfs.f_bfree) * unit / 1024,
                   vfs.f_bavail * unit / 1024}};
}

// A plain folder keeps no database: there is nothing to make anew.
LONG FolderDevice::RecreateDatabase(Progress&) {
    return result::kOk;
}

// Empty at the root, "/a/b" two levels down.
std::string FolderDevice::LevelPath() const {
    std::string path;
    for (const auto& name : levelNames_) path += "/" + name;
    return path;
}

LONG FolderDevice::Refresh() {
    if (Vanished()) return Failure(result::kFailed);
    // A new list is made instead of changing the old one, so a caller still holding the result of
    // Items() keeps an unchanged snapshot. Its indexes may no longer fit the new list.
    items_ = std::make_shared<const std::vector<Item>>(
        fs::ListFolder(Level(), LevelPath(), spec_.memory));
    return result::kOk;
}

LONG FolderDevice::GoToRoot() {
    levels_.clear();
    levelNames_.clear();
    return Refresh();
}

LONG FolderDevice::GoDown(size_t index) {
    const auto& items = *items_;
    if (index >= items.size() || items[index].type != item::kFolder) return result::kInvalidValue;
    fs::UniqueFd folder = fs::OpenFolder(Level(), items[index].rawName);
    if (!folder.valid()) return Failure(result::kFailed);
    // The name and descriptor are pushed together, and only after the folder has opened. The two
    // vectors thus keep the same length, and a folder that fails to open leaves the current level
    // as it was.
    levelNames_.push_back(items[index].rawName);
    levels_.push_back(std::move(folder));
    return Refresh();
}

LONG FolderDevice::GoUp() {
    if (levels_.empty()) return result::kFailed;
    levels_.pop_back();
    levelNames_.pop_back();
    return Refresh();
}

LONG FolderDevice::CreateFolder(const std::string& name) {
    if (!fs::IsPlainName(name)) return result::kBadFolderName;
    if (::mkdirat(Level(), name.c_str(), 0755) != 0) {
        const int err = errno;
        if (err == EEXIST) return BecauseErrno(result::kAlreadyExists, err, PathOf(name));
        return BecauseErrno(
            err == ENOSPC || err == EDQUOT ? result::kMemoryFull : result::kBadFolderName, err,
            PathOf(name));
    }
    // An OBEX server makes a new folder its current one; so do the wireless devices here.
    if (connection::IsWireless(spec_.identity.connection)) {
        fs::UniqueFd folder = fs::OpenFolder(Level(), name);
        if (!folder.valid()) return Failure(result::kFailed);
        levelNames_.push_back(name);
        levels_.push_back(std::move(folder));
    }
    return Refresh();
}

LONG FolderDevice::Rename(size_t index, const std::string& name) {
    if (index >= items_->size() || !fs::IsPlainName(name)) return result::kInvalidValue;
    if (RenameNoReplace(Level(), (*items_)[index].rawName.c_str(), name.c_str()) != 0) {
        const int err = errno;
        return BecauseErrno(err == EEXIST ? result::kAlreadyExists : result::kInvalidValue, err,
                            PathOf(err == EEXIST ? name : (*items_)[index].rawName));
    }
    return Refresh();
}

LONG FolderDevice::Delete(size_t index, Progress& progress) {
    if (index >= items_->size()) return result::kInvalidValue;
    progress.SetPhase(phase::kDeleteData);
    if (const int err = fs::RemoveTree(Level(), (*items_)[index].rawName, progress))
        return BecauseErrno(result::kDeleteFailed, err, PathOf((*items_)[index].rawName));
    progress.SetPercent(100);
    return Refresh();
}

LONG FolderDevice::CopyFromLocal(int folder, const std::string& localPath, const std::string& name,
                                 Progress& progress) {
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    fs::UniqueFd source(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0)
        return BecauseErrno(result::kOpenSourceFailed, errno, localPath);
    if (!S_ISREG(st.st_mode)) return Because(result::kOpenSourceFailed, "not a file: " + localPath);
    const std::string where = folder == Level() ? PathOf(name) : spec_.inbox + "/" + name;
    if (Exists(folder, name)) return BecauseErrno(result::kAlreadyExists, EEXIST, where);
    fs::TempFile target(folder);
    if (!target.valid())
        return BecauseErrno(fs::WriteFailure(target.error()) == result::kMemoryFull
                                ? result::kMemoryFull
                                : result::kCreateDestinationFailed,
                            target.error(), where);
    const LONG copied = fs::CopyData(source.get(), target.fd(), static_cast<uint64_t>(st.st_size),
                                     progress, [this] { return connected_ && Vanished(); });
    const int copyError = errno;
    if (copied == result::kMemoryFull) return BecauseErrno(copied, copyError, where);
    if (copied != result::kOk) return Because(copied, "copying " + localPath + " to " + where);
    const LONG committed = target.Commit(name, false);
    if (committed == result::kAlreadyExists) return BecauseErrno(committed, EEXIST, where);
    if (committed != result::kOk) return BecauseErrno(committed, errno, where);
    return Failure(committed);
}

LONG FolderDevice::CopyIn(const std::string& localPath, const std::string& name,
                          Progress& progress) {
    const LONG copied = CopyFromLocal(Level(), localPath, name, progress);
    if (copied != result::kOk) return copied;
    return Refresh();
}

// Gives null for a folder or an index out of range. The pointer leads into items_, so it must not
// be used after a Refresh has replaced the list.
const Item* FolderDevice::FileAt(size_t index) const {
    const auto& items = *items_;
    return index < items.size() && items[index].type == item::kFile ? &items[index] : nullptr;
}

LONG FolderDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    const Item* item = FileAt(index);
    if (item == nullptr) return result::kOpenSourceFailed;
    progress.SetPhase(phase::kReceiveData);
    fs::UniqueFd source(
        ::openat(Level(), item->rawName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return BecauseErrno(result::kOpenSourceFailed, source.valid() ? EINVAL : errno,
                            PathOf(item->rawName));
    // The local side is the tester's own choice of path: its folder is opened
    // as given, and the copy lands there whole or not at all.
    const SplitPath local = Split(localPath);
    fs::UniqueFd folder(::open(local.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || local.name.empty())
        return BecauseErrno(result::kCreateDestinationFailed, folder.valid() ? EISDIR : errno,
                            local.folder);
    fs::TempFile target(folder.get());
    if (!target.valid())
        return BecauseErrno(result::kCreateDestinationFailed, target.error(), local.folder);
    const LONG copied = fs::CopyData(source.get(), target.fd(), static_cast<uint64_t>(st.st_size),
                                     progress, [this] { return connected_ && Vanished(); });
    const int copyError = errno;
    if (copied == result::kMemoryFull)
        return BecauseErrno(LocalWriteFailure(copied), copyError, localPath);
    if (copied != result::kOk)
        return Because(LocalWriteFailure(copied),
                       "copying " + PathOf(item->rawName) + " to " + localPath);
    const LONG committed = LocalWriteFailure(target.Commit(local.name, true));
    if (committed != result::kOk) return BecauseErrno(committed, errno, localPath);
    return committed;
}

LONG FolderDevice::Send(const std::string& localPath, const std::string& name, LONG,
                        Progress& progress) {
    progress.SetPhase(phase::kSendName);
    if (progress.Cancelled()) return result::kTransferFailed;
    // The storage is opened by its path instead of through root_, so sending also works while the
    // device is not connected.
    fs::UniqueFd folder(::open(spec_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return result::kConnectionFailed;
    // The inbox is the list's own setting, walked one confined step at a time.
    std::string rest = spec_.inbox;
    // Empty steps are skipped: "a//b/" opens "a" and then "b" inside it. An empty inbox leaves the
    // storage folder itself as the destination.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string step = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        if (step.empty()) continue;
        folder = fs::OpenFolder(folder.get(), step);
        if (!folder.valid()) return result::kCreateDestinationFailed;
    }
    progress.SetPhase(phase::kSendData);
    const LONG sent = CopyFromLocal(folder.get(), localPath, name, progress);
    // The result of Refresh is not passed on: the file has arrived by then, even if the new
    // listing fails.
    if (sent == result::kOk && connected_) Refresh();
    return sent;
}

LONG FolderDevice::OpenRead(size_t index) {
    if (open_) return result::kCloseFileFirst;
    const Item* item = FileAt(index);
    if (item == nullptr) return result::kOpenSourceFailed;
    auto file = std::make_unique<OpenFile>();
    file->reader.reset(::openat(Level(), item->rawName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file->reader.valid() || ::fstat(file->reader.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Failure(result::kOpenSourceFailed);
    file->name = item->rawName;
    file->size = static_cast<uint64_t>(st.st_size);
    // An empty file is at its end from the start, so FileState says so before any ReadBlock.
    file->atEnd = file->size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG FolderDevice::OpenWrite(const std::string& name, uint32_t size) {
    if (open_) return result::kCloseFileFirst;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    if (Exists(Level(), name)) return BecauseErrno(result::kAlreadyExists, EEXIST, PathOf(name));
    auto file = std::make_unique<OpenFile>();
    file->writing = true;
    file->writer = std::make_unique<fs::TempFile>(Level());
    if (!file->writer->valid()) return Failure(result::kCreateDestinationFailed);
    file->name = name;
    file->size = size;
    file->atEnd = size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG FolderDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    block.clear();
    if (!open_ || open_->writing) return result::kOpenFileFirst;
    if (open_->atEnd) return result::kOk;
    block.resize(kReadBlock);
    ssize_t n;
    // A read interrupted by a signal before any data came is simply tried again.
    do n = ::read(open_->reader.get(), block.data(), block.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        block.clear();
        return Failure(result::kTransferFailed);
    }
    block.resize(static_cast<size_t>(n));
    // A read of nothing ends the file even if fewer than `size` bytes came, as when it was
    // shortened after opening.
    if (n == 0) open_->atEnd = true;
    return Moved(block.size(), progress);
}

LONG FolderDevice::Moved(size_t bytes, Progress& progress) {
    const uint64_t before = open_->done;
    // The whole block is counted before the pacing below, because its data has already been read
    // or written.
    open_->done += bytes;
    open_->atEnd = open_->atEnd || open_->done >= open_->size;
    // A slow link moves the block a step at a time, so the file's progress
    // rises during the block rather than jumping at its end.
    const size_t step = std::max<size_t>(1, progress.BlockSize(bytes));
    size_t moved = 0;
    // The body runs once even for an empty block, so the progress is still consulted and the
    // percentage set.
    do {
        const size_t n = std::min(step, bytes - moved);
        if (!progress.Moved(n)) return result::kTransferFailed;
        moved += n;
        progress.SetPercent(open_->size ? 100.0 * static_cast<double>(before + moved) /
                                              static_cast<double>(open_->size)
                                        : 100.0);
    } while (moved < bytes);
    return result::kOk;
}

LONG FolderDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    if (!open_ || !open_->writing) return result::kOpenFileFirst;
    if (const int err = fs::WriteAll(open_->writer->fd(), data, size))
        return BecauseErrno(fs::WriteFailure(err), err, PathOf(open_->name));
    return Moved(size, progress);
}

// Ends the transfer whatever the outcome: open_ is emptied first, so another file can be opened
// even after a failed commit. For a write announced as 1000 bytes, both 999 and 1001 count as not
// whole and are discarded; that is kOk on a cancel and kTransferFailed otherwise. Closing with
// nothing open is no error.
LONG FolderDevice::CloseFile(bool cancelled) {
    if (!open_) return result::kOk;
    std::unique_ptr<OpenFile> file = std::move(open_);
    if (!file->writing) return result::kOk;
    // Only a whole file takes its name; a short or cancelled one leaves nothing.
    if (file->done != file->size) {
        file->writer->Discard();
        return cancelled ? result::kOk : result::kTransferFailed;
    }
    const LONG committed = file->writer->Commit(file->name, false);
    if (committed != result::kOk) return Failure(committed);
    return Refresh();
}

LONG FolderDevice::FileState() const {
    if (!open_) return filestate::kClosed;
    return open_->atEnd ? filestate::kEnd : filestate::kMore;
}
}  // namespace tessaro

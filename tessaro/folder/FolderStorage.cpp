/*
 * Carries out storage operations on an ordinary folder tree with Linux file calls. Open holds a
 * descriptor of the top folder, and the operations that take a place first record its path for
 * error text, then have Walk open the folder from that descriptor. Most errors pass through
 * Failed, which words the reason and reports a vanished storage ahead of the error itself. Part
 * reads keep one file open between calls, so renaming, removing and closing drop it. Open has to
 * succeed before the calls that walk folders, and Close gives the top folder up.
 */
#include "tessaro/folder/FolderStorage.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tessaro/Codes.h"
#include "tessaro/folder/Errors.h"

namespace tessaro::folder {
using kit::Outcome;

namespace {
// Plain renameat would silently replace an existing `to`; with this flag the kernel fails with
// EEXIST instead, checking and renaming in one step. Both names are relative to the same `dir`.
int RenameNoReplace(int dir, const char* from, const char* to) {
    return static_cast<int>(::syscall(SYS_renameat2, dir, from, dir, to, RENAME_NOREPLACE));
}
}  // namespace

FolderStorage::FolderStorage(DeviceSpec spec) : spec_(std::move(spec)) {}

// Path {"a", "b"} with name "c.txt" gives "/a/b/c.txt", path {"a"} without a name gives "/a", and
// the top folder alone gives "/".
void FolderStorage::Concerning(const kit::Place& place, const std::string& name) {
    where_.clear();
    for (const std::string& step : place.path) where_ += "/" + step;
    if (!name.empty() || where_.empty()) where_ += "/" + name;
}

Outcome FolderStorage::Failed(int err, Outcome otherwise) {
    // The system's words and the path on the device they concern.
    reason_ = std::strerror(err);
    if (!where_.empty()) reason_ += ": " + where_;
    // Checked whatever `err` is: a pulled drive can surface as almost any error, and the caller
    // needs to hear Gone rather than, say, an I/O failure. This replaces the reason set above.
    if (!Present()) {
        reason_ = "the storage folder went away (" + spec_.folder.string() + ")";
        return Outcome::Gone;
    }
    return OutcomeOf(err, otherwise);
}

Outcome FolderStorage::Open(Progress& progress) {
    progress.SetPhase(phase::kHandshake);
    fs::UniqueFd root(::open(spec_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!root.valid() || ::fstat(root.get(), &st) != 0) {
        reason_ = spec_.folder.string() + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    // Reached only when both calls succeeded, so a failed Open leaves `root_` as it was.
    root_.Hold(std::move(root), st);
    return Outcome::Ok;
}

Outcome FolderStorage::Close() {
    // The open file goes first, since a descriptor left on the drive would keep it busy for
    // unmounting.
    reading_ = {};
    // The tester may pull a drive as soon as this succeeds: what was written
    // must be on it by then.
    if (spec_.removable && Present() && ::syncfs(root_.get()) != 0) {
        reason_ = std::string("could not flush the drive: ") + std::strerror(errno);
        return Outcome::Failed;
    }
    // Comes after the flush, which needs this descriptor. A failed flush returns earlier with the
    // folder still held, so Close can be tried again.
    root_.reset();
    return Outcome::Ok;
}

bool FolderStorage::Present() const {
    return !root_.GoneFrom(spec_.folder);
}

bool FolderStorage::EntersNewFolder() const {
    // An OBEX server makes a new folder its current one; so do the wireless devices here.
    return connection::IsWireless(spec_.identity.connection);
}

Outcome FolderStorage::Spaces(std::vector<kit::Space>& out) {
    where_.clear();
    struct statvfs vfs {};
    if (!root_.valid() || ::fstatvfs(root_.get(), &vfs) != 0) return Failed(errno, Outcome::Failed);
    // Block counts are in units of f_frsize; f_bsize stands in where a filesystem reports 0.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    kit::Space space;
    space.name = spec_.memory;
    space.capacity = vfs.f_blocks * unit;
    // f_bavail leaves out blocks reserved for root, f_bfree counts them, so used and free may add
    // up to less than the capacity. With 1000 blocks, 300 free and 250 available, used is 700
    // blocks and free 250.
    space.freeBytes = vfs.f_bavail * unit;
    space.usedBytes = (vfs.f_blocks - vfs.f_bfree) * unit;
    out = {space};
    return Outcome::Ok;
}

fs::UniqueFd FolderStorage::Walk(const kit::Place& place) {
    // A duplicate, so the caller can close what it gets without closing `root_`; an empty path
    // returns the top folder itself.
    fs::UniqueFd folder(::dup(root_.get()));
    for (const std::string& step : place.path) {
        folder = fs::OpenFolder(folder.get(), step);
        if (!folder.valid()) break;
    }
    return folder;
}

Outcome FolderStorage::List(const kit::Place& place, std::vector<kit::Entry>& out, Progress&) {
    Concerning(place);
    fs::UniqueFd folder = Walk(place);
    if (!folder.valid()) return Failed(errno, Outcome::Failed);
    if (const int err = fs::ListFolder(folder.get(), out)) return Failed(err, Outcome::Failed);
    return Outcome::Ok;
}

Outcome FolderStorage::CopyFailed(LONG code, Progress& progress, kit::Sink* sink) {
    // Saved before Present() and the calls after it can overwrite errno.
    const int err = errno;
    if (!Present()) return Failed(err, Outcome::Failed);
    if (code == result::kTransferFailed) {
        if (progress.Cancelled()) return Outcome::Cancelled;
        reason_ = "the copy stopped short: " + where_;
        return Outcome::Failed;
    }
    // Get passes its sink and Put passes null, which is how the two directions are told apart
    // here.
    if (sink != nullptr) {
        // The local side of a copy from the device failed to write.
        sink->Failed(err ? err : EIO);
        return Outcome::Local;
    }
    reason_ = std::strerror(err);
    if (!where_.empty()) reason_ += ": " + where_;
    return code == result::kMemoryFull ? Outcome::Full : Outcome::Failed;
}

Outcome FolderStorage::Get(const kit::Place& place, const kit::Entry& file, kit::Sink& sink,
                           Progress& progress) {
    Concerning(place, file.name);
    fs::UniqueFd folder = Walk(place);
    if (!folder.valid()) return Failed(errno, Outcome::Failed);
    fs::UniqueFd source(
        ::openat(folder.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0) return Failed(errno, Outcome::Refused);
    if (!S_ISREG(st.st_mode)) return Failed(EINVAL, Outcome::Refused);
    // The size comes from the opened file, not from the listing, which may be out of date.
    const LONG copied = fs::CopyData(source.get(), sink.fd(), static_cast<uint64_t>(st.st_size),
                                     progress, [] { return false; });
    return copied == result::kOk ? Outcome::Ok : CopyFailed(copied, progress, &sink);
}

Outcome FolderStorage::ReadPart(const kit::Place& place, const kit::Entry& file, uint64_t offset,
                                uint32_t length, std::vector<uint8_t>& out) {
    Concerning(place, file.name);
    // Successive blocks of one file reuse the descriptor; a different folder or name opens afresh.
    if (!reading_.fd.valid() || reading_.path != place.path || reading_.name != file.name) {
        reading_ = {};
        fs::UniqueFd folder = Walk(place);
        if (!folder.valid()) return Failed(errno, Outcome::Failed);
        fs::UniqueFd fd(
            ::openat(folder.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return Failed(errno, Outcome::Refused);
        if (!S_ISREG(st.st_mode)) return Failed(EINVAL, Outcome::Refused);
        reading_ = Reading{place.path, file.name, std::move(fd)};
    }
    out.resize(length);
    ssize_t n;
    // pread takes its own offset, so blocks may be asked for in any order.
    do n = ::pread(reading_.fd.get(), out.data(), out.size(), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        out.clear();
        return Failed(errno, Outcome::Failed);
    }
    // Fewer bytes than `length` come back near the end of the file, and none at or past it.
    out.resize(static_cast<size_t>(n));
    return Outcome::Ok;
}

Outcome FolderStorage::Put(const kit::Place& place, const std::string& name, kit::Source& source,
                           Progress& progress) {
    Concerning(place, name);
    fs::UniqueFd folder = Walk(place);
    if (!folder.valid()) return Failed(errno, Outcome::Failed);
    // Taken since the listing: refused before any byte is copied (and the
    // rename into place refuses one taken during the copy).
    struct stat st {};
    // Links are not followed, so even a dangling one counts as a taken name.
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Failed(EEXIST, Outcome::Exists);
    // The data goes to a temporary file first, so a copy that stops early never appears under
    // `name`.
    fs::TempFile target(folder.get());
    if (!target.valid()) return Failed(target.error(), Outcome::Failed);
    const LONG copied = fs::CopyData(source.fd(), target.fd(), source.size(), progress,
                                     [this] { return !Present(); });
    if (copied != result::kOk) return CopyFailed(copied, progress, nullptr);
    const LONG committed = target.Commit(name, false);
    if (committed == result::kOk) return Outcome::Ok;
    if (committed == result::kAlreadyExists) return Failed(EEXIST, Outcome::Exists);
    // Commit answers with a result code, turned back into an errno here because Failed words its
    // reason from one.
    return Failed(committed == result::kMemoryFull ? ENOSPC : EIO, Outcome::Failed);
}

Outcome FolderStorage::MakeFolder(const kit::Place& parent, const std::string& name) {
    Concerning(parent, name);
    fs::UniqueFd folder = Walk(parent);
    if (!folder.valid()) return Failed(errno, Outcome::Failed);
    // Makes one level only; a name already in use fails with EEXIST.
    if (::mkdirat(folder.get(), name.c_str(), 0755) != 0) return Failed(errno, Outcome::Refused);
    return Outcome::Ok;
}

Outcome FolderStorage::Rename(const kit::Place& place, const kit::Entry& entry,
                              const std::string& name) {
    Concerning(place, entry.name);
    fs::UniqueFd folder = Walk(place);
    if (!folder.valid()) return Failed(errno, Outcome::Failed);
    if (RenameNoReplace(folder.get(), entry.name.c_str(), name.c_str()) != 0)
        return Failed(errno, Outcome::Refused);
    // The kept file is known by path and name, and either may have changed, also when a folder
    // above it was renamed.
    reading_ = {};
    return Outcome::Ok;
}

Outcome FolderStorage::Remove(const kit::Place& place, const kit::Entry& entry,
                              Progress& progress) {
    Concerning(place, entry.name);
    fs::UniqueFd folder = Walk(place);
    if (!folder.valid()) return Failed(errno, Outcome::Failed);
    // Dropped before the removal, so no descriptor keeps a deleted file's space in use.
    reading_ = {};
    if (const int err = fs::RemoveTree(folder.get(), entry.name, progress))
        return err == ECANCELED ? Outcome::Cancelled : Failed(err, Outcome::Failed);
    return Outcome::Ok;
}

Outcome FolderStorage::Inbox(kit::Place& where) {
    // The inbox is the list's own setting, walked one confined step at a time.
    where = kit::Place{};
    std::string rest = spec_.inbox;
    fs::UniqueFd folder(::dup(root_.get()));
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string step = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        // Leading, doubled or trailing slashes give empty steps: "a//b/" walks "a", then "b". An
        // empty setting leaves `where` at the top folder.
        if (step.empty()) continue;
        folder = fs::OpenFolder(folder.get(), step);
        if (!folder.valid()) {
            reason_ = "no inbox folder " + spec_.inbox;
            return Outcome::NotFound;
        }
        where.path.push_back(step);
    }
    return Outcome::Ok;
}
}  // namespace tessaro::folder

/*
 * Wraps Linux descriptor calls into owned handles, folder listing and removal, and a write path
 * that ends in a rename. A writer creates a TempFile, fills its descriptor with WriteAll or
 * CopyData, then calls Commit; until that succeeds, destruction unlinks the partial file. Folder
 * descriptors passed in as plain ints are borrowed, so they must stay open for the whole call, or
 * for a TempFile's whole life. Helpers hand back errno values, which WriteFailure turns into
 * result codes for the copy and commit steps.
 */
#include "tessaro/shared/SafeFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <random>

#include "platform/win/Text.h"
#include "tessaro/Codes.h"

namespace tessaro::fs {
namespace {
constexpr size_t kCopyBlock = 8u << 20;  // progress and cancel every 8 MiB
// What one read or write moves where the kernel cannot copy between the
// files: a buffer that stays in the processor's caches, as cp's does.
constexpr size_t kCopyChunk = 128u << 10;

// The kernel checks for an existing name and renames in one step, so a file created in between
// cannot be overwritten; a taken name fails with EEXIST.
int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, RENAME_NOREPLACE));
}

// One generator per thread, so no lock is needed. Names may still collide; TempFile relies on
// O_EXCL to notice.
std::string RandomSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s(10, '0');
    for (char& c : s) c = kDigits[random() % 36];
    return s;
}
}  // namespace

std::string TemporaryName() {
    return ".tessaro-" + RandomSuffix() + ".part";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
}
UniqueFd::~UniqueFd() {
    reset();
}
// The field is emptied before closing, so the destructor cannot close the same number again, even
// after an error. Holding nothing counts as success.
int UniqueFd::Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}
// The new descriptor must not be the one already held, which would be closed and then kept.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void HeldFolder::Hold(UniqueFd folder, const struct stat& st) {
    fd_ = std::move(folder);
    device_ = st.st_dev;
    inode_ = st.st_ino;
}

// Compares device and inode, since a path can be reused. The held descriptor keeps the old inode
// alive, so a folder deleted and recreated at the same path shows a different number. A link count
// of zero catches removal itself.
bool HeldFolder::GoneFrom(const std::filesystem::path& path) const {
    if (!fd_.valid()) return true;
    struct stat now {};
    struct stat held {};
    if (::fstat(fd_.get(), &held) != 0 || held.st_nlink == 0) return true;
    return ::stat(path.c_str(), &now) != 0 || now.st_dev != device_ || now.st_ino != inode_;
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL in the search set; without it the view would end before
    // that character.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

UniqueFd OpenFolder(int parent, const std::string& name) {
    if (!IsPlainName(name)) {
        // Callers such as RemoveTree read errno after an invalid result, so a refused name has to
        // set it too.
        errno = EINVAL;
        return UniqueFd();
    }
    return UniqueFd(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::u16string DisplayName(const std::string& raw) {
    return win::Widen(raw);
}

int ListFolder(int folder, std::vector<kit::Entry>& out) {
    // closedir closes the descriptor that fdopendir took over, so a duplicate is handed over and
    // the caller's own stays open.
    const int copy = ::dup(folder);
    if (copy < 0) return errno;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const int err = errno;
        ::close(copy);
        return err;
    }
    // A duplicated descriptor shares its read position with the original.
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // An entry that vanished since readdir is skipped rather than failing the whole listing.
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kit::Entry e;
        e.name = entry->d_name;
        e.folder = S_ISDIR(st.st_mode);
        e.size = e.folder ? 0 : static_cast<uint64_t>(st.st_size);
        e.modified = st.st_mtim.tv_sec;
        e.writable = (st.st_mode & 0222) != 0;
        // Links, FIFOs, sockets and device nodes end up here, because the stat above does not
        // follow links.
        e.special = !e.folder && !S_ISREG(st.st_mode);
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const kit::Entry& a, const kit::Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name < b.name;
    });
    return 0;
}

// Works depth first, holding one descriptor open per level. The first error or a cancel stops it,
// and what was already removed stays removed.
int RemoveTree(int parent, const std::string& name, Progress& progress) {
    if (!IsPlainName(name)) return EINVAL;
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name.c_str(), 0) == 0 ? 0 : errno;
    UniqueFd folder = OpenFolder(parent, name);
    if (!folder.valid()) return errno;
    // What cannot be read is left to the folder's own removal to report.
    std::vector<kit::Entry> children;
    ListFolder(folder.get(), children);
    for (const kit::Entry& child : children) {
        if (progress.Cancelled()) return ECANCELED;
        if (const int err = RemoveTree(folder.get(), child.name, progress)) return err;
    }
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    for (size_t written = 0; written < size;) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 would otherwise repeat forever, so it is reported as a full disk.
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        written += static_cast<size_t>(n);
    }
    return 0;
}

LONG WriteFailure(int err) {
    return err == ENOSPC || err == EFBIG || err == EDQUOT ? result::kMemoryFull
                                                          : result::kWriteDestinationFailed;
}

namespace {
// Moves up to `want` bytes by reading and writing through `buffer`; `moved`
// is what went across, less than `want` only when the source ended.
LONG ReadAndWrite(int from, int to, size_t want, std::vector<char>& buffer, size_t& moved) {
    moved = 0;
    while (moved < want) {
        // Short reads are gathered until `want` is reached: 8 MiB through a 128 KiB buffer takes
        // at least 64 rounds.
        const ssize_t n = ::read(from, buffer.data(), std::min(buffer.size(), want - moved));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return result::kTransferFailed;
        if (n == 0) break;
        if (const int err = WriteAll(to, buffer.data(), static_cast<size_t>(n)))
            return WriteFailure(err);
        moved += static_cast<size_t>(n);
    }
    return result::kOk;
}
}  // namespace

// Both descriptors advance their own file positions, so the fallback resumes exactly where the
// kernel copy stopped. On failure the bytes already written remain, for the caller to discard.
LONG CopyData(int from, int to, uint64_t size, Progress& progress,
              const std::function<bool()>& storageGone) {
    // A block of 0 would make the copy return 0 and look like a source that ended early.
    const size_t block = std::max<size_t>(1, progress.BlockSize(kCopyBlock));
    std::vector<char> buffer;
    uint64_t done = 0;
    bool rangeCopy = true;
    while (done < size) {
        if (progress.Cancelled() || storageGone()) return result::kTransferFailed;
        // With 8 MiB blocks, 20 MiB goes as 8, 8 and 4.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block, size - done));
        ssize_t n = -1;
        if (rangeCopy) {
            n = ::copy_file_range(from, nullptr, to, nullptr, want, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                rangeCopy = false;  // not between these files: copy by reading
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(std::min(block, kCopyChunk));
            size_t moved = 0;
            if (const LONG failed = ReadAndWrite(from, to, want, buffer, moved)) return failed;
            n = static_cast<ssize_t>(moved);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            // Only copy_file_range gets here, and its errno may concern either side: EBADF and EIO
            // count as a broken transfer, the rest as write failures.
            return errno == EBADF || errno == EIO ? result::kTransferFailed : WriteFailure(errno);
        }
        if (n == 0) return result::kTransferFailed;  // the source ended early
        done += static_cast<uint64_t>(n);
        progress.SetPercent(100.0 * static_cast<double>(done) / static_cast<double>(size));
        if (!progress.Moved(static_cast<uint64_t>(n))) return result::kTransferFailed;
    }
    progress.SetPercent(100.0);
    return result::kOk;
}

TempFile::TempFile(int folder) : folder_(folder) {
    for (int attempt = 0; attempt < 8 && !fd_.valid(); ++attempt) {
        name_ = TemporaryName();
        fd_.reset(::openat(folder_, name_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        error_ = fd_.valid() ? 0 : errno;
        // Only a name collision is worth another try; success and other errors leave the loop at
        // once.
        if (error_ != EEXIST) break;
    }
    // After eight collisions the last name belongs to someone else's file, and Discard must not
    // unlink it.
    if (!fd_.valid()) name_.clear();
}

TempFile::~TempFile() {
    Discard();
}

void TempFile::Discard() {
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    name_.clear();
    fd_.reset();
}

LONG TempFile::Commit(const std::string& name, bool replace) {
    // Closing reports a deferred write error (a full disk over NFS, say).
    const int closed = fd_.Close();
    // On Linux the descriptor is already released when close reports EINTR, so that is not taken
    // as lost data.
    if (closed != 0 && closed != EINTR) {
        Discard();
        return WriteFailure(closed);
    }
    const int moved = replace ? ::renameat(folder_, name_.c_str(), folder_, name.c_str())
                              : RenameNoReplace(folder_, name_.c_str(), folder_, name.c_str());
    if (moved != 0) {
        const int err = errno;
        Discard();
        return err == EEXIST ? result::kAlreadyExists : result::kCreateDestinationFailed;
    }
    // The temporary name no longer exists; clearing it turns the destructor's Discard into a
    // no-op.
    name_.clear();
    return result::kOk;
}
}  // namespace tessaro::fs

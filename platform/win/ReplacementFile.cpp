#include "platform/win/ReplacementFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/LastError.h"

namespace win {
namespace {
// A dot keeps the temporary out of ordinary listings; the random part is of
// a fixed length, so that the names recognised later are exactly these.
constexpr std::string_view kPrefix = ".quillon-";
constexpr std::string_view kSuffix = ".part";
constexpr size_t kRandomLength = 12;
constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int kAttempts = 16;

std::string RandomName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name(kPrefix);
    for (size_t i = 0; i < kRandomLength; ++i) name += kAlphabet[random() % kAlphabet.size()];
    name += kSuffix;
    return name;
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

void SetErrno(int err) {
    SetLastError(ErrorFromErrno(err));
}

struct Place {
    std::string folder;
    std::string name;
};
Place Split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file a write to `path` reaches: through a symbolic link, its target, as
// opening the path would.
std::string Destination(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : path;
}

// Takes the writer's lock of a temporary without waiting: held, nobody
// else's cleaning removes it. A file system without such locks holds none,
// and then nothing there is ever taken for abandoned either.
enum class Lock { Taken, Held, Unsupported };
Lock TryLock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::Taken;
    return errno == EWOULDBLOCK ? Lock::Held : Lock::Unsupported;
}

int RemoveAbandonedIn(int folder) {
    std::vector<std::string> names;
    {
        const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listed < 0) return 0;
        const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(listed));
        if (!dir) {
            ::close(listed);
            return 0;
        }
        while (const dirent* entry = ::readdir(dir.get()))
            if (ReplacementFile::IsTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string& name : names) {
        // Never blocks (a FIFO), never follows a link.
        const UniqueFd fd(::openat(folder, name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat st {};
        const bool abandoned = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                               st.st_uid == ::geteuid() && st.st_nlink == 1 &&
                               TryLock(fd.get()) == Lock::Taken;
        // Removed only while locked, and only if the name still is that file.
        struct stat now {};
        if (abandoned && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
            ::unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}
}  // namespace

ReplacementFile::ReplacementFile(const std::string& path) {
    const Place place = Split(Destination(path));
    if (place.name.empty() || place.name == "." || place.name == "..") {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    folder_ = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        SetErrno(errno);
        return;
    }
    target_ = place.name;
    struct stat st {};
    if (::fstatat(folder_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // A device or a FIFO holds no file to keep: written as it is. A
            // FIFO nobody reads is refused rather than waited on for ever.
            fd_ = ::openat(folder_, target_.c_str(),
                           O_WRONLY | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            SetErrno(fd_ < 0 ? errno : 0);
            if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            return;
        }
        // Replacing is no way around a file the user may not change.
        if (S_ISREG(st.st_mode) && ::faccessat(folder_, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            SetErrno(errno);
            return;
        }
    }
    RemoveAbandonedIn(folder_);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = RandomName();
        const int fd = ::openat(folder_, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            SetErrno(errno);
            return;
        }
        // Another process's cleaning may have found it before the lock was
        // taken; then that one removes it, and this tries another name.
        struct stat mine {};
        if (TryLock(fd) != Lock::Held && ::fstat(fd, &mine) == 0 && mine.st_nlink > 0) {
            fd_ = fd;
            name_ = std::move(name);
            SetLastError(ERROR_SUCCESS);
            return;
        }
        ::close(fd);
    }
    SetLastError(ERROR_FILE_EXISTS);
}

ReplacementFile::~ReplacementFile() {
    Discard();
    if (folder_ >= 0) ::close(folder_);
}

HANDLE ReplacementFile::handle() const {
    return HandleOfDescriptor(fd_);
}

void ReplacementFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ReplacementFile::Discard() {
    // Removed before it is closed: closing lets go of the lock.
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    name_.clear();
    Close();
}

ReplacementFile::Outcome ReplacementFile::Commit() {
    if (fd_ < 0) return Outcome::PlaceFailed;
    if (name_.empty()) {  // written directly
        const int closed = ::close(fd_);
        const int err = closed == 0 ? 0 : errno;
        fd_ = -1;
        SetErrno(err);
        return err == 0 || err == EINTR ? Outcome::Placed : Outcome::WriteFailed;
    }
    // What a full disk or a failing one defers shows here, before the old
    // file is given up.
    if (::fsync(fd_) != 0) {
        SetErrno(errno);
        Discard();
        return Outcome::WriteFailed;
    }
    struct stat old {};
    if (::fstatat(folder_, target_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd_, old.st_mode & 07777);
    // Moved while still locked, so no cleaning can take it on the way.
    if (::renameat(folder_, name_.c_str(), folder_, target_.c_str()) != 0) {
        SetErrno(errno);
        Discard();
        return Outcome::PlaceFailed;
    }
    name_.clear();
    Close();
    ::fsync(folder_);  // the new name itself survives a crash
    SetLastError(ERROR_SUCCESS);
    return Outcome::Placed;
}

bool ReplacementFile::IsTemporaryName(std::string_view name) {
    if (name.size() != kPrefix.size() + kRandomLength + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    const std::string_view random = name.substr(kPrefix.size(), kRandomLength);
    return random.find_first_not_of(kAlphabet) == std::string_view::npos;
}

int ReplacementFile::RemoveAbandoned(const std::string& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() < 0 ? 0 : RemoveAbandonedIn(fd.get());
}
}  // namespace win

#include "tessaro/shared/LocalFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tessaro/Codes.h"
#include "tessaro/shared/StorageDevice.h"

namespace tessaro::kit {
namespace {
struct SplitPath {
    std::string folder;
    std::string name;
};
SplitPath Split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Whether `name` in `folder` is absent or a regular file (never followed).
bool FreeOrRegular(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

bool NoRoom(int err) {
    return err == ENOSPC || err == EDQUOT || err == EFBIG;
}
}  // namespace

void RemoveLeftovers(int folder) {
    const int copy = ::dup(folder);
    if (copy < 0) return;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // One of another run still being written is newer than this run.
        if (S_ISREG(st.st_mode) && st.st_mtim.tv_sec < RunStart())
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

LocalDestination::LocalDestination(const std::string& path) {
    const SplitPath local = Split(path);
    name_ = local.name;
    folder_.reset(::open(local.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid() || !fs::IsPlainName(name_) || !FreeOrRegular(folder_.get(), name_)) {
        code_ = result::kCreateDestinationFailed;
        return;
    }
    RemoveLeftovers(folder_.get());
    temp_ = std::make_unique<fs::TempFile>(folder_.get());
    if (!temp_->valid()) {
        error_ = temp_->error();
        code_ = NoRoom(error_) ? result::kWriteDestinationFailed : result::kCreateDestinationFailed;
        temp_.reset();
    }
}

bool LocalDestination::Write(const void* data, size_t size) {
    if (error_ != 0) return false;
    error_ = fs::WriteAll(fd(), data, size);
    return error_ == 0;
}

LONG LocalDestination::Commit() {
    if (!temp_) return code_ ? code_ : result::kCreateDestinationFailed;
    if (error_ != 0) return result::kWriteDestinationFailed;
    // Looked at again just before: what took the name meanwhile is left alone.
    if (!FreeOrRegular(folder_.get(), name_)) {
        temp_->Discard();
        return result::kCreateDestinationFailed;
    }
    const LONG committed = temp_->Commit(name_, true);
    // A full local disk is the tester's side failing, never the device's memory.
    return committed == result::kMemoryFull ? result::kWriteDestinationFailed : committed;
}

// Opened without waiting, so that a FIFO in the file's place is refused
// rather than held open for a writer that may never come.
LocalSource::LocalSource(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), path_(path) {
    Check();
    if (code_ == 0) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
}

LocalSource::LocalSource(fs::UniqueFd fd, std::string path)
    : fd_(std::move(fd)), path_(std::move(path)) {
    Check();
}

void LocalSource::Check() {
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) {
        code_ = result::kOpenSourceFailed;
        error_ = errno;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        code_ = result::kOpenSourceFailed;
        error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return;
    }
    size_ = static_cast<uint64_t>(st.st_size);
}

ptrdiff_t LocalSource::Read(void* data, size_t size) {
    ssize_t n;
    do n = ::read(fd_.get(), data, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) error_ = errno;
    return n;
}
}  // namespace tessaro::kit

/*
 * Implements Win32 file calls on POSIX descriptors. CreateFileW translates access and disposition
 * into open flags, opens through OpenRegularFile and packs the descriptor into a HANDLE, which the
 * read, write, size and close calls unpack again. Failed system calls hand their errno to Fail,
 * which stores the translated code as the last error. UniqueFd owns a descriptor until release
 * gives it up; once CreateFileW has returned a handle, closing it is up to the caller.
 */
#include "platform/win/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win/LastError.h"
#include "platform/win/Text.h"

namespace {
// Descriptors are stored shifted by one so that descriptor 0 never reads as a
// null handle.
int FdOf(HANDLE h) {
    return static_cast<int>(reinterpret_cast<intptr_t>(h)) - 1;
}
// Descriptor 0 becomes handle 1 and descriptor 3 becomes handle 4; FdOf takes the one off again.
HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1);
}
bool IsBad(HANDLE h) {
    return h == INVALID_HANDLE_VALUE || h == nullptr;
}

BOOL Fail(int err) {
    SetLastError(win::ErrorFromErrno(err));
    return FALSE;
}

std::string NarrowPath(LPCWSTR path) {
    return win::Narrow(path);
}

int OpenFlags(DWORD access, DWORD disposition) {
    int flags = O_CLOEXEC;
    const bool read = access & GENERIC_READ;
    const bool write = access & GENERIC_WRITE;
    // Access with neither bit set still opens the file, read only.
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            return flags | O_CREAT | O_EXCL;
        case CREATE_ALWAYS:
            return flags | O_CREAT | O_TRUNC;
        case OPEN_ALWAYS:
            return flags | O_CREAT;
        case TRUNCATE_EXISTING:
            return flags | O_TRUNC;
        case OPEN_EXISTING:
            return flags;
        default:
            // CreateFileW turns this into ERROR_INVALID_PARAMETER without touching the path.
            return -1;
    }
}
}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    const int flags = path == nullptr ? -1 : OpenFlags(access, disposition);
    if (flags == -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Only a file is one: a folder, a FIFO or a device holds none.
    win::RegularFile file = win::OpenRegularFile(NarrowPath(path).c_str(), flags, 0666);
    if (!file.fd.valid()) {
        if (file.notRegular)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            Fail(errno);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return HandleOf(file.fd.release());
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
    if (read != nullptr) *read = 0;
    if (IsBad(file)) return Fail(EBADF);
    ssize_t n;
    // A signal can interrupt the call before any byte arrives, so it is repeated. At the end of
    // the file n is 0 and the call succeeds with a count of 0.
    do n = ::read(FdOf(file), buffer, toRead);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(errno);
    if (read != nullptr) *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*) {
    if (written != nullptr) *written = 0;
    if (IsBad(file)) return Fail(EBADF);
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    // Windows writes all of a synchronous request or fails; POSIX may write part.
    while (done < toWrite) {
        const ssize_t n = ::write(FdOf(file), bytes + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk rather than
        // retried for ever. The caller still learns how many bytes went out.
        if (n <= 0) {
            if (written != nullptr) *written = done;
            return Fail(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<DWORD>(n);
    }
    if (written != nullptr) *written = done;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    struct stat st {};
    if (IsBad(file) || ::fstat(FdOf(file), &st) != 0) {
        Fail(IsBad(file) ? EBADF : errno);
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    // A file whose low half is 0xFFFFFFFF returns the same value as a failure; the cleared last
    // error tells them apart. A size of 0x140000000 gives a high half of 1 and a low half of
    // 0x40000000.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE handle) {
    if (IsBad(handle)) return Fail(EBADF);
    return ::close(FdOf(handle)) == 0 ? TRUE : Fail(errno);
}

BOOL DeleteFileW(LPCWSTR path) {
    if (path == nullptr) return Fail(EINVAL);
    return ::unlink(NarrowPath(path).c_str()) == 0 ? TRUE : Fail(errno);
}

BOOL PathFileExistsW(LPCWSTR path) {
    struct stat st {};
    // A folder counts as existing too, and a symbolic link only when its target does.
    return path != nullptr && ::stat(NarrowPath(path).c_str(), &st) == 0 ? TRUE : FALSE;
}

namespace win {
int DescriptorOf(HANDLE handle) {
    return IsBad(handle) ? -1 : FdOf(handle);
}
HANDLE HandleOfDescriptor(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

RegularFile OpenRegularFile(const char* path, int flags, mode_t mode) {
    RegularFile file;
    // O_NOCTTY keeps a terminal at this path from becoming the process's controlling one.
    UniqueFd fd(::open(path, flags | O_NONBLOCK | O_NOCTTY, mode));
    if (!fd.valid()) return file;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        file.notRegular = true;
        // The local fd still owns the descriptor, so returning here closes it.
        return file;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    file.fd = std::move(fd);
    file.size = st.st_size;
    return file;
}
}  // namespace win

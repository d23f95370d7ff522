#pragma once
// File work confined to a device's storage: every name is one plain path
// element, and every step goes relative to an open directory descriptor
// without following symbolic links, so no name reaches outside the storage.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/shared/Storage.h"

namespace tessaro::fs {
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1);
    // Gives the descriptor up to whoever closes it now.
    int Release() { return std::exchange(fd_, -1); }
    // Closes now; 0, or the errno the close reported.
    int Close();

  private:
    int fd_ = -1;
};

// A device's top folder, held open from connecting on, so that a drive
// pulled or a folder replaced behind it reads as gone.
class HeldFolder {
  public:
    // `folder` is open; `st` is what fstat said of it.
    void Hold(UniqueFd folder, const struct stat& st);
    int get() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    void reset() { fd_.reset(); }
    // Not held, unlinked, or `path` now names something else.
    bool GoneFrom(const std::filesystem::path& path) const;

  private:
    UniqueFd fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// One path element: not empty, not "." or "..", no separator ('/' or '\'),
// no NUL, at most 255 bytes.
bool IsPlainName(std::string_view name);

// Opens a folder of the storage (no link is followed).
UniqueFd OpenFolder(int parent, const std::string& name);

// What a folder holds, folders first, then files, each by name; 0, or the
// errno of a folder that could not be read.
int ListFolder(int folder, std::vector<kit::Entry>& out);

// Removes a file, or a folder with all it holds; links are removed, never followed.
int RemoveTree(int parent, const std::string& name, Progress& progress);

// Writes all of `size` bytes; 0, or the errno of the failure.
int WriteAll(int fd, const void* data, size_t size);

// A result code for a failed write.
LONG WriteFailure(int err);

// Copies `size` bytes from one descriptor to another, with progress, cancel
// and the `storageGone` check between blocks, in the blocks the link takes.
// Returns 0, 24 (cancelled, short source, or the storage gone), 28 (full),
// or 34 (write failed).
LONG CopyData(int from, int to, uint64_t size, Progress& progress,
              const std::function<bool()>& storageGone);

// A new name for one of the component's temporary files: ".tessaro-", ten
// random digits and small letters, ".part" (what IsTemporaryName knows).
std::string TemporaryName();

// A file being written under a temporary name in its destination folder; it
// takes its real name only when Commit succeeds, and is removed otherwise.
class TempFile {
  public:
    // Creates the temporary file in `folder`; valid() tells whether it could.
    explicit TempFile(int folder);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    int error() const { return error_; }
    // Renames into place; with `replace` false an existing name is refused
    // (83); a failed flush is a write failure.
    LONG Commit(const std::string& name, bool replace);
    void Discard();

  private:
    int folder_;
    std::string name_;
    UniqueFd fd_;
    int error_ = 0;
};

// Text with bytes that are not UTF-8 replaced, for display.
std::u16string DisplayName(const std::string& raw);
}  // namespace tessaro::fs

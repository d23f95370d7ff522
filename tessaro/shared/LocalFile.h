#pragma once
// The local side of a copy: the tester's own path, written under a temporary
// name in its folder and renamed into place only when whole. An existing
// destination must be a regular file (a FIFO, a link or a device node is
// refused and left as it was); the component's leftovers older than this run
// are removed from that folder first.
#include <string>

#include "platform/win/Types.h"
#include "tessaro/shared/SafeFs.h"
#include "tessaro/shared/Storage.h"

namespace tessaro::kit {
class LocalDestination final : public Sink {
  public:
    // Opens the folder of `path` and a temporary file in it; code() says
    // whether it could (0, 33, or 28 for a local disk with no room).
    explicit LocalDestination(const std::string& path);

    LONG code() const { return code_; }
    int fd() const override { return temp_ ? temp_->fd() : -1; }
    bool Write(const void* data, size_t size) override;
    void Failed(int err) override { error_ = err; }
    // The errno of the local failure, or 0.
    int error() const { return error_; }
    // Renames into place, replacing a regular file; 0, 33 or 34.
    LONG Commit();

  private:
    std::string name_;
    fs::UniqueFd folder_;
    std::unique_ptr<fs::TempFile> temp_;
    LONG code_ = 0;
    int error_ = 0;
};

// A local file to send: opened, regular, its size; code() 0 or 32.
class LocalSource final : public Source {
  public:
    explicit LocalSource(const std::string& path);
    LocalSource(fs::UniqueFd fd, std::string path);
    LONG code() const { return code_; }
    int fd() const override { return fd_.get(); }
    uint64_t size() const override { return size_; }
    const std::string& path() const override { return path_; }
    ptrdiff_t Read(void* data, size_t size) override;
    void Failed(int err) override { error_ = err; }
    int error() const { return error_; }

  private:
    void Check();
    fs::UniqueFd fd_;
    std::string path_;
    uint64_t size_ = 0;
    LONG code_ = 0;
    int error_ = 0;
};

// Removes the component's temporary files older than this run from `folder`.
void RemoveLeftovers(int folder);
}  // namespace tessaro::kit

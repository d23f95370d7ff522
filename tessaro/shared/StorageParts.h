#pragma once
// The storage core's own parts, shared by the files that define it
// (StorageDevice.cpp: connection, levels and changes; StorageCopies.cpp:
// whole-file copies and sends; StorageBlocks.cpp: the open file). Nothing
// outside the core includes this.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tessaro/shared/SafeFs.h"
#include "tessaro/shared/StorageDevice.h"

namespace tessaro::kit {
// The progress a driver sees while it moves a file: every block it reports
// raises the percentage, passes the link's pacing, and stops on cancel or on
// the device gone.
class Flow final : public Progress {
  public:
    Flow(Progress& inner, const kit::Storage& storage, uint64_t total, uint64_t done = 0)
        : inner_(inner), storage_(storage), total_(total), done_(done) {}
    void SetPhase(LONG phase) override { inner_.SetPhase(phase); }
    void SetPercent(double) override {}
    bool Cancelled() const override { return inner_.Cancelled(); }
    bool Pause(int ms) override { return inner_.Pause(ms); }
    size_t BlockSize(size_t preferred) const override { return inner_.BlockSize(preferred); }
    bool Moved(uint64_t bytes) override {
        // A slow link moves the block a step at a time, so the percentage
        // rises during the block rather than jumping at its end.
        const uint64_t step = std::max<uint64_t>(1, inner_.BlockSize(bytes ? bytes : 1));
        uint64_t moved = 0;
        do {
            const uint64_t n = std::min(step, bytes - moved);
            if (!inner_.Moved(n)) return false;
            moved += n;
            done_ += n;
            inner_.SetPercent(total_ ? std::min(100.0, 100.0 * static_cast<double>(done_) /
                                                           static_cast<double>(total_))
                                     : 100.0);
        } while (moved < bytes);
        return storage_.Present();
    }
    uint64_t done() const { return done_; }

  private:
    Progress& inner_;
    const kit::Storage& storage_;
    uint64_t total_;
    uint64_t done_;
};

// A file in the private staging folder, gone with this object.
struct Staged {
    fs::UniqueFd fd;
    std::string path;
    Staged() = default;
    Staged(Staged&&) = default;
    Staged& operator=(Staged&&) = default;
    ~Staged() {
        if (!path.empty()) ::unlink(path.c_str());
    }
    bool Make(Staging& staging) {
        path = staging.NewPath();
        if (path.empty()) return false;
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) path.clear();
        return fd.valid();
    }
};

class StagedSink final : public Sink {
  public:
    explicit StagedSink(int fd) : fd_(fd) {}
    int fd() const override { return fd_; }
    bool Write(const void* data, size_t size) override {
        error_ = fs::WriteAll(fd_, data, size);
        return error_ == 0;
    }
    void Failed(int err) override { error_ = err; }
    int error() const { return error_; }

  private:
    int fd_;
    int error_ = 0;
};

// The system's words first, then the path they concern.
inline std::string LocalReason(const std::string& what, int err) {
    return std::string(std::strerror(err)) + ": " + what;
}

inline bool SamePlace(const Place& a, const Place& b) {
    return a.storage == b.storage && a.handle == b.handle && a.path == b.path;
}

inline bool SameEntry(const Entry& a, const Entry& b) {
    return a.handle != 0 || b.handle != 0 ? a.handle == b.handle : a.name == b.name;
}

struct StorageDevice::Level {
    bool spaces = false;  // the list of storages
    Place place;
    std::string name;
    std::vector<Entry> hidden;  // the component's temporaries found there
};

struct StorageDevice::OpenFile {
    bool writing = false;
    bool partial = false;
    Place place;
    Entry entry;
    Staged staged;
    std::string name;
    uint64_t size = 0;
    uint64_t done = 0;
    bool atEnd = false;
};
}  // namespace tessaro::kit

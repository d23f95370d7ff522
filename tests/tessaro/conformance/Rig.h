#pragma once
// One driver behind the conformance suite: how to make its device, how to
// look at and change the device's side behind the driver's back, and how to
// make it full or take it away. What the driver cannot do it declares in its
// storage's Lacks(); what this rig cannot provoke it says here, by name.
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/shared/Storage.h"
#include "tests/support/TempDir.h"

namespace conformance {
// What a rig may be unable to provoke.
enum class Provoke {
    GoneMidListing,  // the device going away inside one listing
    HostileNames,    // names from the device that are not plain file names
    FullDevice,      // a device with no room left
    BigCopies,       // a copy of 30 MiB in a test's time
};

class Rig {
  public:
    virtual ~Rig() = default;
    // The device, not yet connected.
    virtual std::unique_ptr<tessaro::Device> Open() = 0;
    virtual LONG Mode() const { return 1; }
    // The driver's storage seam, for what it declares it cannot do.
    virtual const tessaro::kit::Storage* Seam(tessaro::Device& device) const = 0;
    // The device's side, by names from its top ("Dir/a.txt"); raw names,
    // the component's temporaries included.
    virtual void AddFile(const std::string& path, const std::string& data,
                         int64_t modified = 0) = 0;
    virtual std::optional<std::string> Read(const std::string& path) = 0;
    virtual void Remove(const std::string& path) = 0;
    virtual std::vector<std::string> Names(const std::string& folder = "") = 0;
    virtual void Unplug() = 0;
    // The device has no room from now until the returned object goes.
    virtual std::shared_ptr<void> Full() = 0;
    // The next listing of the device finds it gone in its middle.
    virtual void GoneInNextListing() {}
    // A name the device holds that is no plain file name.
    virtual void AddHostile() {}
    virtual std::string_view CannotProvoke(Provoke) const { return {}; }
    // The largest block a block read may answer.
    virtual size_t Block() const { return 256 * 1024; }

    TempDir local;  // the tester's side
};

// A file may not grow beyond `bytes` while this lives: a full disk for
// whoever writes in this process.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit before_{};
    void (*handler_)(int) = nullptr;
};

// The progress the component would pass: every percentage seen, a cancel
// after so many bytes, and something to do once so many bytes moved.
class Watch final : public tessaro::Progress {
  public:
    void SetPhase(LONG phase) override { lastPhase = phase; }
    void SetPercent(double percent) override { percents.push_back(percent); }
    bool Cancelled() const override { return cancelled; }
    bool Pause(int) override { return !cancelled; }
    bool Moved(uint64_t bytes) override {
        moved += bytes;
        if (moved >= atBytes && at) std::exchange(at, nullptr)();
        if (moved >= cancelAt) cancelled = true;
        return !cancelled;
    }
    LONG lastPhase = 0;
    std::vector<double> percents;
    std::atomic<bool> cancelled{false};
    uint64_t moved = 0;
    uint64_t cancelAt = std::numeric_limits<uint64_t>::max();
    uint64_t atBytes = 0;
    std::function<void()> at;
};
}  // namespace conformance

#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/win/Types.h"

namespace tessaro {
// What a running operation reports and is asked, as it works: its phase and
// progress, and whether it should stop at the next block or step.
class Progress {
  public:
    virtual ~Progress() = default;
    virtual void SetPhase(LONG phase) = 0;
    virtual void SetPercent(double percent) = 0;
    virtual bool Cancelled() const = 0;
    // Sleeps up to `ms` (a slow link, a search), waking early on cancel;
    // false when cancelled.
    virtual bool Pause(int ms) = 0;
    // Counts `bytes` moved over the device's link, which may pace them (a slow
    // link); false when cancelled.
    virtual bool Moved(uint64_t bytes) {
        (void)bytes;
        return !Cancelled();
    }
    // The largest block to move at once, given the one the copy would like.
    virtual size_t BlockSize(size_t preferred) const { return preferred; }
};

// The progress of work nobody watches and nobody cancels (a clean-up, a
// quick local step inside a larger operation).
class Quiet final : public Progress {
  public:
    void SetPhase(LONG) override {}
    void SetPercent(double) override {}
    bool Cancelled() const override { return false; }
    bool Pause(int) override { return true; }
};
}  // namespace tessaro

#pragma once
// usbmuxd's attach and detach events, followed for as long as anyone holds
// the watch (no polling): a phone whose cable is pulled is known gone at once.
// The subscription is libusbmuxd's own context, so a host program's own
// subscription through libimobiledevice is left alone.
#include <cstdint>
#include <memory>
#include <string>

namespace tessaro::iphone {
class Watch {
  public:
    // The one watch of the process, subscribing when nobody held it.
    static std::shared_ptr<Watch> Acquire();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // How often the phone `udid` was detached since the process began: a
    // session opened at one count is gone once it changes.
    uint64_t Detaches(const std::string& udid) const;

  private:
    Watch() = default;
    struct Subscription;
    std::unique_ptr<Subscription> subscription_;
};
}  // namespace tessaro::iphone

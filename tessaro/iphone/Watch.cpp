#include "tessaro/iphone/Watch.h"

#include <usbmuxd.h>

#include <map>
#include <mutex>

namespace tessaro::iphone {
namespace {
// Two locks: libusbmuxd calls OnEvent holding its own listeners' lock, so the
// counts' lock is never held while calling libusbmuxd, and the watch's lock
// (held while subscribing) is never taken in OnEvent.
std::mutex g_watchMutex;
std::weak_ptr<Watch> g_watch;
std::mutex g_countMutex;
std::map<std::string, uint64_t> g_detaches;  // by UDID; kept across watches

void OnEvent(const usbmuxd_event_t* event, void*) {
    if (event == nullptr || event->event != UE_DEVICE_REMOVE) return;
    std::lock_guard lock(g_countMutex);
    ++g_detaches[event->device.udid];
}
}  // namespace

struct Watch::Subscription {
    usbmuxd_subscription_context_t context = nullptr;
    ~Subscription() {
        if (context != nullptr) usbmuxd_events_unsubscribe(context);
    }
};

std::shared_ptr<Watch> Watch::Acquire() {
    std::lock_guard lock(g_watchMutex);
    if (auto watch = g_watch.lock()) return watch;
    std::shared_ptr<Watch> watch(new Watch());
    watch->subscription_ = std::make_unique<Subscription>();
    if (usbmuxd_events_subscribe(&watch->subscription_->context, OnEvent, nullptr) != 0)
        watch->subscription_->context = nullptr;
    g_watch = watch;
    return watch;
}

Watch::~Watch() {
    // Unsubscribing joins the event thread, whose callback takes the counts'
    // lock: never hold it here.
    subscription_.reset();
}

uint64_t Watch::Detaches(const std::string& udid) const {
    std::lock_guard lock(g_countMutex);
    const auto it = g_detaches.find(udid);
    return it == g_detaches.end() ? 0 : it->second;
}
}  // namespace tessaro::iphone

/*
 * Decides whether the full driver is needed: it lists the USB phones, and only if there is one
 * fetches that driver's table and passes the same context on. Problems become notes in the result.
 */
#include "tessaro/iphone/Presence.h"

#include <string>

#include "tessaro/iphone/UsbPhones.h"

namespace tessaro::iphone {
Found DetectPresent(const DetectionContext& context) {
    Found found;
    const auto phones = UsbPhones();
    if (!phones) {
        found.notes.push_back(kUsbmuxdNotReachable);
        return found;
    }
    if (phones->empty()) return found;
    // Stands as the reason when the context has no driverNamed.
    std::string why = "the component gave no way to load it";
    const DriverTable* full =
        context.driverNamed ? context.driverNamed(context.env, kPhonesDriver, why) : nullptr;
    if (full == nullptr || full->detect == nullptr) {
        found.notes.push_back("no " + std::string(kPhonesDriver) + " driver: " + why);
        return found;
    }
    return full->detect(context);
}

const DriverTable kPresence{kDriverAbi, "iphone", &DetectPresent, nullptr, nullptr};
}  // namespace tessaro::iphone

#pragma once
// The iPhone kind's detection as the component first meets it: usbmuxd is
// asked through libusbmuxd alone whether any phone is on USB, and only when
// one is does the full driver (kPhonesDriver's module, with libimobiledevice
// and OpenSSL) load and search. A detection with no phone plugged in maps
// none of those libraries.
#include "tessaro/DriverTable.h"

namespace tessaro::iphone {
// The name of the full driver, the one that reads the phones and serves their files.
inline constexpr const char* kPhonesDriver = "iphone-afc";

// What usbmuxd lists decides: unreachable, the device-list file says so;
// nothing on USB, nothing more happens; else the full driver's detection.
Found DetectPresent(const DetectionContext& context);

extern const DriverTable kPresence;
}  // namespace tessaro::iphone

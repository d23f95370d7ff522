#pragma once
// The phones usbmuxd lists on USB, asked through libusbmuxd alone: a
// detection learns whether any phone is there without mapping
// libimobiledevice and the TLS libraries it brings.
#include <optional>
#include <string>
#include <vector>

namespace tessaro::iphone {
// What the device-list file says when usbmuxd cannot be reached.
inline constexpr const char* kUsbmuxdNotReachable =
    "usbmuxd: not reachable, so no iPhone, iPad or iPod touch can be found (install usbmuxd; it "
    "starts when a phone is plugged in)";

// The UDIDs of the phones usbmuxd lists on USB (not over Wi-Fi), each once:
// usbmuxd lists one entry per link it holds, and a phone with two entries
// is still one phone, with one session. Nothing when usbmuxd cannot be
// reached.
std::optional<std::vector<std::string>> UsbPhones();
}  // namespace tessaro::iphone

#pragma once
// Whether any device on the USB bus could be a phone or camera that speaks
// MTP or PTP, read from sysfs before the MTP driver is loaded: libmtp's own
// device table costs hundreds of KiB the moment it is mapped, on a machine
// that may have nothing but hubs, a mouse and a card reader.
#include <filesystem>

#include "tessaro/Environment.h"

namespace tessaro {
enum class UsbSurvey {
    kNoneFits,    // no device on the bus, or none that could speak MTP
    kOneFits,     // a still-image or vendor-specific interface, or one that cannot be told
    kUnreadable,  // sysfs cannot tell (missing, unreadable, another layout)
};

// What `sysfs`'s USB devices and their interfaces say.
UsbSurvey SurveyUsb(const std::filesystem::path& sysfs);

// Whether an MTP detection is worth its driver: a device fits, or sysfs cannot
// tell, or the environment reaches MTP devices through a library of its own
// (a test's), whose devices are on no bus.
bool MtpWorthSearching(const Environment& env);
}  // namespace tessaro

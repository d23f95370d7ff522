#pragma once
// The iPod driver's face to detection: a storage folder holding
// iPod_Control is an Apple iPod, whose model its SysInfo names.
#include <memory>

#include "tessaro/DriverTable.h"
#include "tessaro/shared/Recognised.h"

namespace tessaro::ipod {
// The maker an iPod whose list entry names none is shown as.
inline constexpr const char* kManufacturer = "Apple";

std::optional<Recognised> Recognise(const std::filesystem::path& folder);
std::unique_ptr<Device> Open(const Environment& env, DeviceSpec spec);

// It finds no devices itself: the folder driver's drives and the simulated
// devices are shown to it.
extern const DriverTable kDriver;
}  // namespace tessaro::ipod

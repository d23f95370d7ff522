#pragma once
// The iPod driver's face to detection: a storage folder holding
// iPod_Control is an Apple iPod, whose model its SysInfo names.
#include <memory>

#include "tessaro/shared/Recognised.h"

namespace tessaro::ipod {
std::optional<Recognised> Recognise(const std::filesystem::path& folder);
std::unique_ptr<Device> Open(DeviceSpec spec);
}  // namespace tessaro::ipod

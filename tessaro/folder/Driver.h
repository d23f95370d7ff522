#pragma once
// The folder driver's face to detection: what a storage folder is, judged by
// the layout it holds, and the device that serves it as folders and files.
// The mounted drives it serves are found by the drives driver (Drives.h).
#include <memory>

#include "tessaro/DriverTable.h"
#include "tessaro/shared/Recognised.h"

namespace tessaro::folder {

// Any folder: a player or card whose layout is known by its top folders
// ("PSP", "BLACKBERRY"), else a flash card.
std::optional<Recognised> Recognise(const std::filesystem::path& folder);
std::unique_ptr<Device> Open(const Environment& env, DeviceSpec spec);

extern const DriverTable kDriver;
}  // namespace tessaro::folder

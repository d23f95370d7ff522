#pragma once
// The folder driver's face to detection: the mounted removable drives, what
// a storage folder is, judged by the layout it holds, and the device that
// serves it as folders and files.
#include <memory>

#include "tessaro/DriverTable.h"
#include "tessaro/shared/Recognised.h"

namespace tessaro::folder {
// The removable drives of the environment's mount table, each opened as the
// storage driver that knows its layout says.
Found Detect(const DetectionContext& context);

// Any folder: a player or card whose layout is known by its top folders
// ("PSP", "BLACKBERRY"), else a flash card.
std::optional<Recognised> Recognise(const std::filesystem::path& folder);
std::unique_ptr<Device> Open(DeviceSpec spec);

extern const DriverTable kDriver;
}  // namespace tessaro::folder

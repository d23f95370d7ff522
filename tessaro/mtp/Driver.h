#pragma once
// The MTP driver's face to detection: every device libmtp finds, listed
// whether or not it can be opened now, with a line for the device-list file
// on each that another program holds.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/DriverTable.h"
#include "tessaro/Environment.h"
#include "tessaro/mtp/Seam.h"

namespace tessaro::mtp {
// Searches through the environment's library (libmtp unless it names
// another) with progress from `fromPercent` to `toPercent` of the detection;
// the devices found write what their failures say into `listFile`.
Found Search(const Environment& env, Progress& progress, const std::filesystem::path& listFile,
             double fromPercent, double toPercent);

// The same, behind the shape every driver's detection has.
Found Detect(const DetectionContext& context);

extern const DriverTable kDriver;
}  // namespace tessaro::mtp

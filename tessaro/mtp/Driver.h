#pragma once
// The MTP driver's face to detection: every device libmtp finds, listed
// whether or not it can be opened now, with a line for the device-list file
// on each that another program holds.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/mtp/Seam.h"

namespace tessaro::mtp {
struct Found {
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::string> notes;  // lines for the device-list file
};

// Searches with progress from `fromPercent` to `toPercent` of the detection;
// the devices found write what their failures say into `listFile`.
Found Search(Progress& progress, const std::filesystem::path& listFile, double fromPercent,
             double toPercent);

// The library the driver reaches devices through: libmtp, unless a test
// put another in its place (null puts libmtp back).
void UseLibrary(std::shared_ptr<Library> library);
std::shared_ptr<Library> CurrentLibrary();
}  // namespace tessaro::mtp

#pragma once
// Mounted removable drives: the mount table says what is mounted where, the
// kernel's block-device attributes say which of those are removable, on the
// USB bus, and of which vendor and model. Both roots are replaceable so tests
// can give fixtures.
#include <filesystem>
#include <string>
#include <vector>

#include "tessaro/shared/DeviceList.h"

namespace tessaro {
struct DriveRoots {
    std::filesystem::path mountTable = "/proc/self/mountinfo";
    std::filesystem::path sysfs = "/sys";
};

std::vector<DeviceSpec> FindRemovableDrives(const DriveRoots& roots);
// As above; a mount table that could not be read whole adds a line to `notes`
// saying why.
std::vector<DeviceSpec> FindRemovableDrives(const DriveRoots& roots,
                                            std::vector<std::string>& notes);
}  // namespace tessaro

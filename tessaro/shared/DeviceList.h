#pragma once
// Simulated devices, read from the JSON device list that TESSARO_DEVICES names;
// docs/component.md describes every field. `folder` is relative to the list
// file. A list that does not parse, or an entry with a wrong field, is
// reported by entry and field; the other entries still count.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro {
// Paces a simulated device's link: how many bytes per second, and a delay
// before each exchange.
struct Link {
    uint64_t bytesPerSecond = 0;  // 0: as fast as the disks go
    int latencyMs = 0;
};

struct DeviceSpec {
    Identity identity;
    bool modelGiven = false;  // else the driver reads the model from the device
    std::filesystem::path folder;
    std::string memory = "Internal memory";
    std::string inbox;  // relative to the storage root; empty: the root
    Link link;
    std::map<std::string, LONG> faults;
    bool removable = false;  // a drive the tester may pull: flushed on disconnect
    // Where the device writes what was said of its failures (the device-list file).
    std::filesystem::path listFile;
};

struct DeviceList {
    std::vector<DeviceSpec> devices;
    std::vector<std::string> errors;  // one line each: which entry, which field
    int bluetoothSearchMs = 300;
    int infraredSearchMs = 200;
};

DeviceList ReadDeviceList(const std::filesystem::path& file);
}  // namespace tessaro

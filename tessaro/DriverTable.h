#pragma once
// What every driver gives the component, behind one shape: its detection of
// the devices of its kind, and, for a driver of storage folders, what it
// makes of a folder it is shown. A driver kept apart in a module of its own
// hands this table out through its one C entry point.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/Environment.h"
#include "tessaro/shared/Recognised.h"

namespace tessaro {
// A module built against another shape of this table is refused.
inline constexpr int kDriverAbi = 2;

// What one kind's detection is given.
struct DetectionContext {
    const Environment& env;
    Progress& progress;
    // The detection's progress while this kind searches.
    double fromPercent = 0;
    double toPercent = 100;
    bool fullSearch = false;  // the tester asked for a full Bluetooth search
    // The device-list file, where devices write what their failures say.
    std::filesystem::path listFile;
    // Opens a mounted drive as the first storage driver that knows its
    // layout says; null when none does. A storage driver that cannot be had
    // adds a line to `notes`.
    std::unique_ptr<Device> (*openDrive)(const Environment& env, DeviceSpec spec,
                                         std::vector<std::string>& notes) = nullptr;
    // Another driver by name, as the component has it (loading its module if
    // need be), for a driver whose light first look hands the search on to a
    // heavier one; null, with the reason in `why`, when it cannot be had.
    const DriverTable* (*driverNamed)(const Environment& env, std::string_view name,
                                      std::string& why) = nullptr;
};

struct Found {
    bool available = false;  // a real stack of this kind answered (a radio, a bus)
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::string> notes;  // lines for the device-list file
};

using DetectFunction = Found (*)(const DetectionContext& context);

struct DriverTable {
    int abi = kDriverAbi;
    const char* name = "";
    // Null: the driver finds no devices of its own (it serves folders).
    DetectFunction detect = nullptr;
    // Null: the driver serves no storage folder. A device it opens takes what
    // it needs of the environment (the staging folder) when it is made.
    std::optional<Recognised> (*recognise)(const std::filesystem::path& folder) = nullptr;
    std::unique_ptr<Device> (*open)(const Environment& env, DeviceSpec spec) = nullptr;
};
}  // namespace tessaro

// The one symbol a driver's module exports, an extern "C" function of this
// type that hands out the driver's table.
#define TESSARO_DRIVER_ENTRY "TessaroDriverTable"
using TessaroDriverEntry = const tessaro::DriverTable* (*)();

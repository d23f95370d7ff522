#pragma once
// Everything the component takes from the process it runs in, read in one
// place into one value that is passed down to the drivers: the device list,
// the state folder, the mount table and kernel attributes, the buses, the
// staging folder, the Bluetooth search time and the MTP library. Tests build
// one whole instead of setting variables.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {
namespace mtp {
class Library;
}
struct DriverTable;

struct Environment {
    // TESSARO_DEVICES: the simulated devices' list; empty, none.
    std::filesystem::path deviceList;
    // XDG_STATE_HOME, else ~/.local/state; empty, the temporary folder.
    std::filesystem::path stateBase;
    // TESSARO_MOUNTINFO and TESSARO_SYSFS: where mounted drives are read.
    std::filesystem::path mountTable = "/proc/self/mountinfo";
    std::filesystem::path sysfs = "/sys";
    // DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS; empty, the
    // system's own.
    std::string systemBus;
    std::string sessionBus;
    // XDG_RUNTIME_DIR, else TMPDIR, else /tmp: where files are staged.
    std::filesystem::path stagingRoot = "/tmp";
    // TESSARO_BLUETOOTH_SEARCH_MS: a quick discovery's time; unset, 5 s.
    std::optional<int> bluetoothSearchMs;
    // The library MTP devices are reached through; null, libmtp.
    std::shared_ptr<mtp::Library> mtpLibrary;
    // Where the drivers kept apart in modules are loaded from; empty, the
    // component library's own folder.
    std::filesystem::path moduleFolder;
    // Drivers linked in already (a test's), used in place of their modules.
    std::vector<const DriverTable*> linkedDrivers;

    // The process's variables, as they are now.
    static Environment FromProcess();
    // The component's own folder under stateBase, made (private to the user)
    // when missing.
    std::filesystem::path StateFolder() const;
};
}  // namespace tessaro

/*
 * Takes a folder holding an iPod_Control directory for an iPod, reports its model, serial and
 * firmware, and opens a device on it. Both entry points go through Describe, which asks libgpod
 * about the folder: Recognise turns the generation into a model code and name, while Open passes
 * it on to IpodDevice. Detection reaches the two through kDriver.
 */
#include "tessaro/ipod/Driver.h"

#include "tessaro/Codes.h"
#include "tessaro/ipod/IpodDevice.h"
#include "tessaro/ipod/Models.h"
#include "tessaro/ipod/Store.h"

namespace tessaro::ipod {
namespace {
struct Described {
    Itdb_IpodGeneration generation = ITDB_IPOD_GENERATION_UNKNOWN;
    std::string serial;
    std::string firmware;
};

// Whatever libgpod cannot tell keeps its default, an unknown generation or an empty string, so
// callers get an answer rather than an error.
Described Describe(const std::filesystem::path& folder) {
    Described what;
    // Not asked of libgpod when it would wait on a FIFO for good.
    if (HoldsSpecialFiles(folder, {"iPod_Control/Device"})) return what;
    DeviceInfo device(itdb_device_new());
    itdb_device_set_mountpoint(device.get(), folder.c_str());
    if (const Itdb_IpodInfo* info = itdb_device_get_ipod_info(device.get()))
        what.generation = info->ipod_generation;
    what.serial = TextOr(Text(itdb_device_get_sysinfo(device.get(), "pszSerialNumber")).get());
    what.firmware = TextOr(Text(itdb_device_get_sysinfo(device.get(), "visibleBuildID")).get());
    return what;
}
}  // namespace

std::optional<Recognised> Recognise(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder a plain no instead of an
    // exception.
    if (!std::filesystem::is_directory(folder / "iPod_Control", ec)) return std::nullopt;
    const Described what = Describe(folder);
    const ModelCode& model = ModelOf(what.generation);
    Recognised recognised;
    recognised.category = category::kAppleIpod;
    recognised.model = model.code;
    recognised.modelName = model.name;
    recognised.serial = what.serial;
    recognised.firmware = what.firmware;
    return recognised;
}

std::unique_ptr<Device> Open(const Environment&, DeviceSpec spec) {
    const Described what = Describe(spec.folder);
    if (spec.identity.manufacturer.empty()) spec.identity.manufacturer = kManufacturer;
    return std::make_unique<IpodDevice>(std::move(spec), what.generation);
}

const DriverTable kDriver{kDriverAbi, "ipod", nullptr, &Recognise, &Open};
}  // namespace tessaro::ipod

#include "tessaro/folder/RemovableDrives.h"

#include <fstream>
#include <optional>
#include <set>

#include "tessaro/Codes.h"
#include "tessaro/folder/MountTable.h"

namespace tessaro {
namespace {
namespace stdfs = std::filesystem;

std::string ReadAttribute(const stdfs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

struct BlockDevice {
    bool removable = false;
    bool usb = false;
    std::string vendor;
    std::string model;
};

// The attributes of the disk a partition (or whole disk) `name` belongs to.
std::optional<BlockDevice> Describe(const stdfs::path& sysfs, const std::string& name) {
    std::error_code ec;
    stdfs::path node = stdfs::canonical(sysfs / "class" / "block" / name, ec);
    if (ec) return std::nullopt;
    if (stdfs::exists(node / "partition", ec)) node = node.parent_path();
    BlockDevice device;
    device.removable = ReadAttribute(node / "removable") == "1";
    device.usb = node.string().find("/usb") != std::string::npos;
    device.vendor = ReadAttribute(node / "device" / "vendor");
    device.model = ReadAttribute(node / "device" / "model");
    return device;
}
}  // namespace

std::vector<DeviceSpec> FindRemovableDrives(const DriveRoots& roots) {
    std::vector<std::string> notes;
    return FindRemovableDrives(roots, notes);
}

std::vector<DeviceSpec> FindRemovableDrives(const DriveRoots& roots,
                                            std::vector<std::string>& notes) {
    std::vector<DeviceSpec> drives;
    std::set<std::string> seen;
    // A device mounted in several places is the drive of its first mount.
    std::string problem = ReadMountTable(roots.mountTable, [&](const MountEntry& entry) {
        const std::string& device = entry.source;
        const std::string& target = entry.target;
        if (device.rfind("/dev/", 0) != 0 || !seen.insert(device).second) return;
        const auto block = Describe(roots.sysfs, stdfs::path(device).filename().string());
        if (!block || !block->removable || !block->usb) return;
        DeviceSpec spec;
        const std::string label = stdfs::path(target).filename().string();
        spec.identity.name = label.empty() ? block->vendor + " " + block->model : label;
        spec.identity.connection = connection::kUsbMassStorage;
        spec.identity.category = category::kFlashCard;
        spec.identity.services = services::kFileTransfer;
        spec.identity.manufacturer = block->vendor;
        spec.identity.firmware = "";
        spec.identity.serial = "";
        spec.memory = label.empty() ? "Flash card" : label;
        spec.folder = target;
        spec.removable = true;
        drives.push_back(std::move(spec));
    });
    if (!problem.empty()) notes.push_back(std::move(problem));
    return drives;
}
}  // namespace tessaro

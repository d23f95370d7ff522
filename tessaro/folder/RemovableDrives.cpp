#include "tessaro/folder/RemovableDrives.h"

#include <fstream>
#include <map>
#include <optional>

#include "tessaro/Codes.h"
#include "tessaro/folder/MountTable.h"

namespace tessaro {
namespace {
namespace stdfs = std::filesystem;

// Returns the first line without the blanks around it, so "Acme    " becomes "Acme". A file that
// cannot be opened reads as empty, which makes a missing `removable` count as not removable.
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
    // A device mounted in several places is the drive of its first mount of
    // the whole file system; a bind mount of one of its folders only when it
    // has no other. Devices keep the order of their first mounts.
    std::vector<MountEntry> mounts;
    std::map<std::string, size_t> byDevice;
    std::string problem = ReadMountTable(roots.mountTable, [&](const MountEntry& entry) {
        if (entry.source.rfind("/dev/", 0) != 0) return;
        const auto [known, first] = byDevice.try_emplace(entry.source, mounts.size());
        if (first)
            mounts.push_back(entry);
        else if (mounts[known->second].root != "/" && entry.root == "/")
            mounts[known->second] = entry;
    });
    if (!problem.empty()) notes.push_back(std::move(problem));

    std::vector<DeviceSpec> drives;
    for (const MountEntry& mount : mounts) {
        const auto block = Describe(roots.sysfs, stdfs::path(mount.source).filename().string());
        if (!block || !block->removable || !block->usb) continue;
        DeviceSpec spec;
        const std::string label = stdfs::path(mount.target).filename().string();
        spec.identity.name = label.empty() ? block->vendor + " " + block->model : label;
        spec.identity.connection = connection::kUsbMassStorage;
        spec.identity.category = category::kFlashCard;
        spec.identity.services = services::kFileTransfer;
        spec.identity.manufacturer = block->vendor;
        spec.identity.firmware = "";
        spec.identity.serial = "";
        spec.memory = label.empty() ? "Flash card" : label;
        spec.folder = mount.target;
        spec.removable = true;
        drives.push_back(std::move(spec));
    }
    return drives;
}
}  // namespace tessaro

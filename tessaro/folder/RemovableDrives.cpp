#include "tessaro/folder/RemovableDrives.h"

#include <libmount/libmount.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "tessaro/Codes.h"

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

struct TableDeleter {
    void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};
struct IterDeleter {
    void operator()(libmnt_iter* i) const { mnt_free_iter(i); }
};
}  // namespace

std::vector<DeviceSpec> FindRemovableDrives(const DriveRoots& roots) {
    std::vector<DeviceSpec> drives;
    std::unique_ptr<libmnt_table, TableDeleter> table(mnt_new_table());
    if (!table || mnt_table_parse_file(table.get(), roots.mountTable.c_str()) != 0) return drives;
    std::unique_ptr<libmnt_iter, IterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
    std::set<std::string> seen;
    libmnt_fs* entry = nullptr;
    while (mnt_table_next_fs(table.get(), iter.get(), &entry) == 0) {
        const char* source = mnt_fs_get_source(entry);
        const char* target = mnt_fs_get_target(entry);
        if (source == nullptr || target == nullptr) continue;
        const std::string device = source;
        if (device.rfind("/dev/", 0) != 0 || !seen.insert(device).second) continue;
        const auto block = Describe(roots.sysfs, stdfs::path(device).filename().string());
        if (!block || !block->removable || !block->usb) continue;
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
    }
    return drives;
}
}  // namespace tessaro

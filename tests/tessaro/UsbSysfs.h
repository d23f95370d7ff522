#pragma once
// A sysfs of a test's own, laid out as Linux lays out the USB bus: the
// devices under devices/, each linked from bus/usb/devices, interfaces
// ("1-2:1.0") beside their devices ("1-2"), their class codes as the kernel
// writes them.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

class UsbSysfs {
  public:
    explicit UsbSysfs(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_ / "bus" / "usb" / "devices");
        std::filesystem::create_directories(root_ / "bus" / "pci" / "devices");
    }
    // A device of class `deviceClass` (null: its class cannot be read) with
    // interfaces of `interfaces`' classes.
    UsbSysfs& Plug(const std::string& name, const char* deviceClass,
                   const std::vector<const char*>& interfaces = {}) {
        Entry(name, "bDeviceClass", deviceClass);
        const std::string port = name.starts_with("usb") ? name.substr(3) + "-0" : name;
        for (size_t i = 0; i < interfaces.size(); ++i)
            Entry(port + ":1." + std::to_string(i), "bInterfaceClass", interfaces[i]);
        return *this;
    }
    // Two root hubs and a hub on the first.
    UsbSysfs& Hubs() {
        return Plug("usb1", "09", {"09"}).Plug("usb2", "09", {"09"}).Plug("1-1", "09", {"09"});
    }
    // An Android phone: MTP and adb on vendor-specific interfaces.
    UsbSysfs& Phone() { return Plug("1-1.4", "00", {"ff", "ff"}); }
    const std::filesystem::path& root() const { return root_; }

  private:
    void Entry(const std::string& name, const char* attribute, const char* code) {
        const std::filesystem::path folder = root_ / "devices" / "pci0000:00" / name;
        std::filesystem::create_directories(folder);
        if (code) std::ofstream(folder / attribute) << code << "\n";
        std::filesystem::create_directory_symlink(
            std::filesystem::path("../../../devices/pci0000:00") / name,
            root_ / "bus" / "usb" / "devices" / name);
    }
    std::filesystem::path root_;
};

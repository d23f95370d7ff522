#pragma once
// MTP is exclusive: the program that holds a phone (a desktop's file
// manager claims one as soon as it is plugged in) is the owner of an open
// descriptor on its usbfs node, found under /proc.
#include <filesystem>
#include <optional>
#include <string>

namespace tessaro::mtp {
struct Holder {
    int pid = 0;
    std::string name;  // its command name
};

// Who holds `node` ("/dev/bus/usb/001/004"), leaving out this process. A link
// is matched by its end: under an emulated /dev it reads a longer path.
std::optional<Holder> FindHolder(const std::string& node,
                                 const std::filesystem::path& proc = "/proc");

// How a tester releases the phone from `holder`, said for the device list.
std::string ReleaseAdvice(const Holder& holder);
}  // namespace tessaro::mtp

#include "tessaro/UsbSurvey.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace tessaro {
namespace {
namespace fs = std::filesystem;

// Still image (PTP, and MTP on cameras and players) and vendor-specific,
// where most Android phones put their MTP interface.
constexpr unsigned kMtpClasses[] = {0x06, 0xff};
// A device of these classes leaves its kind to its interfaces: 0x00 says
// "per interface", 0xef is a composite device with interface associations.
constexpr unsigned kByInterface[] = {0x00, 0xef};

template <size_t N>
bool In(const unsigned (&codes)[N], unsigned code) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// A class code as sysfs writes it ("06\n"); none when it cannot be read.
std::optional<unsigned> ClassCode(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return std::nullopt;
    unsigned code = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code, 16);
    if (ec != std::errc() || end != text.data() + text.size() || code > 0xff) return std::nullopt;
    return code;
}

// A code that cannot be read rules nothing out.
bool CouldSpeakMtp(const std::optional<unsigned>& code) {
    return !code || In(kMtpClasses, *code);
}
}  // namespace

UsbSurvey SurveyUsb(const fs::path& sysfs) {
    std::error_code ec;
    // A sysfs that lists its buses and no USB one is a kernel without USB:
    // nothing can be plugged in.
    bool usb = false;
    for (fs::directory_iterator it(sysfs / "bus", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == "usb") usb = true;
    if (ec) return UsbSurvey::kUnreadable;
    if (!usb) return UsbSurvey::kNoneFits;

    // Devices are named "1-2.3" (root hubs "usb1"), their interfaces
    // "1-2.3:1.0", all side by side in one folder.
    std::set<std::string> toTheirInterfaces;
    std::set<std::string> withInterfaces;
    for (fs::directory_iterator it(sysfs / "bus" / "usb" / "devices", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (const size_t colon = name.find(':'); colon != std::string::npos) {
            withInterfaces.insert(name.substr(0, colon));
            if (CouldSpeakMtp(ClassCode(it->path() / "bInterfaceClass")))
                return UsbSurvey::kOneFits;
            continue;
        }
        const auto code = ClassCode(it->path() / "bDeviceClass");
        if (CouldSpeakMtp(code)) return UsbSurvey::kOneFits;
        if (In(kByInterface, *code)) toTheirInterfaces.insert(name);
    }
    if (ec) return UsbSurvey::kUnreadable;
    // A device that shows no interfaces (not configured yet) cannot be told.
    for (const std::string& device : toTheirInterfaces)
        if (!withInterfaces.contains(device)) return UsbSurvey::kOneFits;
    return UsbSurvey::kNoneFits;
}

bool MtpWorthSearching(const Environment& env) {
    return env.mtpLibrary != nullptr || SurveyUsb(env.sysfs) != UsbSurvey::kNoneFits;
}
}  // namespace tessaro

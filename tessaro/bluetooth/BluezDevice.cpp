/*
 * Turns the property map of a BlueZ device into a plain BluezDevice, then derives a category,
 * service flags and an identity from such data. ReadDevice treats each property as optional; the
 * other functions work on plain values and keep no state between calls. IdentityOf combines
 * CategoryOf, ParseModalias and CompanyName, while ServicesOf stands apart and takes the UUID list
 * directly.
 */
#include "tessaro/bluetooth/BluezDevice.h"

#include <strings.h>

#include <charconv>
#include <cstdio>

#include "tessaro/Codes.h"

namespace tessaro::bt {
namespace {
struct Company {
    uint16_t id;
    std::string_view name;
};
// Bluetooth SIG company identifiers of the makers of phones and of the chips
// in them.
constexpr Company kCompanies[] = {
    {0x0000, "Ericsson"}, {0x0001, "Nokia"},    {0x0002, "Intel"},         {0x0006, "Microsoft"},
    {0x0008, "Motorola"}, {0x000A, "Qualcomm"}, {0x000F, "Broadcom"},      {0x001D, "Qualcomm"},
    {0x0046, "MediaTek"}, {0x004C, "Apple"},    {0x0056, "Sony Ericsson"}, {0x0075, "Samsung"},
    {0x00E0, "Google"},   {0x012D, "Sony"},     {0x027D, "Huawei"},        {0x038F, "Xiaomi"},
};

constexpr uint32_t kMajorComputer = 1;
constexpr uint32_t kMajorPhone = 2;
constexpr uint32_t kMinorHandheld = 4;
constexpr uint32_t kMinorPalmSize = 5;

constexpr std::string_view kObjectPushUuid = "00001105-0000-1000-8000-00805f9b34fb";
constexpr std::string_view kFileTransferUuid = "00001106-0000-1000-8000-00805f9b34fb";

// The sizes are compared first, so strncasecmp stays inside both views, which need not end in a
// null. UUID hex digits may come in either case.
bool SameUuid(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Reads the four hex digits after `key` ('v', 'p' or 'd') in the device ID.
bool Field(std::string_view text, char key, uint16_t& out) {
    const auto at = text.find(key);
    // The letter and its four digits must fit: found at position 0, the text needs at least 5
    // characters.
    if (at == std::string_view::npos || text.size() < at + 5) return false;
    const char* first = text.data() + at + 1;
    const auto [end, ec] = std::from_chars(first, first + 4, out, 16);
    // Fewer than four hex digits fail the field, as when parsing stops at the G of "12G4".
    return ec == std::errc() && end == first + 4;
}
}  // namespace

BluezDevice ReadDevice(const std::string& path, const Value& p) {
    BluezDevice d;
    d.path = path;
    d.address = p["Address"].Str();
    d.alias = p["Alias"].Str();
    if (d.alias.empty()) d.alias = p["Name"].Str();
    if (d.alias.empty()) d.alias = d.address;
    d.icon = p["Icon"].Str();
    d.modalias = p["Modalias"].Str();
    d.adapter = p["Adapter"].Str();
    d.deviceClass = static_cast<uint32_t>(p["Class"].UInt());
    d.uuids = p["UUIDs"].Strings();
    // A dictionary by company; anything else in its place is ignored.
    for (const auto& [key, value] : p["ManufacturerData"].entries) {
        // Keys arrive as decimal text, so 0x004C is "76". The whole key must parse and fit in 16
        // bits, or the entry is skipped.
        unsigned id = 0;
        const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
        if (ec == std::errc() && end == key.data() + key.size() && id <= 0xFFFF)
            d.companies.push_back(static_cast<uint16_t>(id));
    }
    d.servicesResolved = p["ServicesResolved"].Bool();
    return d;
}

LONG CategoryOf(uint32_t deviceClass, std::string_view icon) {
    // For 0x5A020C the major is 2, a phone; 0x120114 gives major 1 and minor 5, a palm-size
    // computer.
    const uint32_t major = (deviceClass >> 8) & 0x1F;
    const uint32_t minor = (deviceClass >> 2) & 0x3F;
    if (major == kMajorPhone) return 1;
    if (major == kMajorComputer && (minor == kMinorHandheld || minor == kMinorPalmSize)) return 2;
    // The icon counts only when the class is 0; any other class decides alone.
    if (deviceClass == 0 && icon == "phone") return 1;
    return 0;
}

SHORT ServicesOf(const std::vector<std::string>& uuids) {
    // This local does not hide the namespace of the same name, because a name before :: is never
    // looked up as a variable. Repeated UUIDs just set the same bit again.
    SHORT services = 0;
    for (const std::string& uuid : uuids) {
        if (SameUuid(uuid, kObjectPushUuid)) services |= services::kObjectPush;
        if (SameUuid(uuid, kFileTransferUuid)) services |= services::kFileTransfer;
    }
    return services;
}

DeviceId ParseModalias(std::string_view modalias) {
    DeviceId id;
    const auto colon = modalias.find(':');
    if (colon == std::string_view::npos) return id;
    const std::string_view rest = modalias.substr(colon + 1);
    // The chain stops at the first field that fails, so an invalid ID may be partly filled: check
    // valid before using the numbers.
    id.valid =
        Field(rest, 'v', id.vendor) && Field(rest, 'p', id.product) && Field(rest, 'd', id.version);
    return id;
}

std::string CompanyName(uint16_t company) {
    for (const Company& c : kCompanies)
        if (c.id == company) return std::string(c.name);
    char text[16];
    std::snprintf(text, sizeof text, "Company 0x%04X", company);
    return text;
}

Identity IdentityOf(const BluezDevice& d) {
    Identity id;
    id.name = d.alias;
    id.connection = connection::kBluetooth;
    id.category = CategoryOf(d.deviceClass, d.icon);
    id.serial = d.address;
    const DeviceId device = ParseModalias(d.modalias);
    // Only a Bluetooth SIG source names a Bluetooth company; a USB one names a
    // USB vendor, which the table does not hold.
    const bool bluetoothSource = d.modalias.rfind("bluetooth:", 0) == 0;
    // A USB device ID falls through to the first advertised company, yet still supplies model and
    // firmware below.
    if (device.valid && bluetoothSource)
        id.manufacturer = CompanyName(device.vendor);
    else if (!d.companies.empty())
        id.manufacturer = CompanyName(d.companies.front());
    if (device.valid) {
        id.model = device.product;
        char version[8];
        std::snprintf(version, sizeof version, "%04X", device.version);
        id.firmware = version;
    }
    return id;
}
}  // namespace tessaro::bt

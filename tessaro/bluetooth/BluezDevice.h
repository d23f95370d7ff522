#pragma once
// A device as BlueZ reports it (org.bluez.Device1), and what the component
// makes of it: category from the class of device, services from the service
// UUIDs, manufacturer, model and firmware from the device ID (Modalias).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/bluetooth/Bus.h"

namespace tessaro::bt {
struct BluezDevice {
    std::string path;  // the Device1 object
    std::string address;
    std::string alias;
    std::string icon;
    std::string modalias;  // "bluetooth:v000Fp1200d1436" or "usb:v..."
    std::string adapter;   // the Adapter1 object
    uint32_t deviceClass = 0;
    std::vector<std::string> uuids;
    std::vector<uint16_t> companies;  // keys of ManufacturerData
    bool servicesResolved = false;
};

// Reads Device1's properties; the path is the object's.
BluezDevice ReadDevice(const std::string& path, const Value& properties);

// 1 "Mobile phone" for the phone major class (or, with no class, the icon
// "phone"), 2 "Pocket PC" for handheld and palm-size computers, else 0
// ("Device").
LONG CategoryOf(uint32_t deviceClass, std::string_view icon);

// 1 with OBEX Object Push, 16 with OBEX File Transfer, 17 with both, else 0.
SHORT ServicesOf(const std::vector<std::string>& uuids);

struct DeviceId {
    bool valid = false;
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t version = 0;
};
DeviceId ParseModalias(std::string_view modalias);

// The vendor's name for a Bluetooth company identifier ("Company 0x1234"
// for one not in the table).
std::string CompanyName(uint16_t company);

// The identity the component reports: model = the device ID's product
// number (0 unknown), firmware = its version as four hex digits.
Identity IdentityOf(const BluezDevice& device);
}  // namespace tessaro::bt

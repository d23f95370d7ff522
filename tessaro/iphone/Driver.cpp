#include "tessaro/iphone/Driver.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "tessaro/Codes.h"
#include "tessaro/iphone/AfcStorage.h"
#include "tessaro/iphone/NoSigpipe.h"
#include "tessaro/iphone/Presence.h"
#include "tessaro/iphone/UsbPhones.h"
#include "tessaro/shared/StorageDevice.h"

namespace tessaro::iphone {
namespace {
struct ClassCategory {
    std::string_view deviceClass;
    LONG category;
};
constexpr ClassCategory kCategories[] = {
    {"iPhone", 18},
    {"iPod", 19},
    {"iPad", 20},
};
constexpr LONG kAnyApple = 17;  // "Apple iPhone/iPod touch/iPad"
constexpr SHORT kFileTransfer = 16;

LONG CategoryOf(const std::string& deviceClass) {
    for (const auto& c : kCategories)
        if (c.deviceClass == deviceClass) return c.category;
    return kAnyApple;
}
}  // namespace

LONG ModelCode(const std::string& productType) {
    unsigned major = 0, minor = 0;
    const size_t digits = productType.find_first_of("0123456789");
    if (digits == std::string::npos) return 0;
    if (std::sscanf(productType.c_str() + digits, "%u,%u", &major, &minor) != 2) return 0;
    if (major > 9999 || minor > 99) return 0;
    return static_cast<LONG>(major * 100 + minor);
}

Identity IdentityOf(const std::string& udid, const PhoneValues& values) {
    Identity id;
    id.name = values.name.empty() ? udid : values.name;
    id.connection = connection::kUsbIphone;
    id.category = CategoryOf(values.deviceClass);
    id.model = ModelCode(values.productType);
    id.services = kFileTransfer;
    id.manufacturer = "Apple";
    id.serial = values.serial.empty() ? udid : values.serial;
    id.firmware = values.version;
    if (!values.build.empty())
        id.firmware += (id.firmware.empty() ? "(" : " (") + values.build + ")";
    return id;
}

Found Search(Progress& progress, const std::filesystem::path& listFile, double fromPercent,
             double toPercent) {
    NoSigpipe guard;
    Found found;
    // libusbmuxd fills its own name for usbmuxd lazily, in whichever thread
    // first talks to it, without a lock: a first listing here does it before
    // the event thread starts. Then the events, then the listing that counts,
    // so no detach after it goes unseen.
    const auto first = UsbPhones();
    if (!first) {
        found.notes.push_back(kUsbmuxdNotReachable);
        return found;
    }
    if (first->empty()) return found;
    const std::shared_ptr<Watch> watch = Watch::Acquire();
    const std::vector<std::string> udids = UsbPhones().value_or(std::vector<std::string>{});
    for (size_t i = 0; i < udids.size(); ++i) {
        if (progress.Cancelled()) break;
        const std::string& udid = udids[i];
        std::string reason;
        PhoneValues values;
        if (auto shown = ReadPublic(udid, reason)) {
            values = *shown;
            // The serial number is read only inside a session; one is opened
            // only with a pairing record, so detecting never prompts the phone.
            if (HasPairingRecord(udid)) values.serial = ReadSerial(udid);
        } else {
            found.notes.push_back(udid + ": " + reason);
        }
        found.devices.push_back(std::make_unique<kit::StorageDevice>(
            std::make_unique<AfcStorage>(udid, watch), IdentityOf(udid, values), listFile));
        progress.SetPercent(fromPercent + (toPercent - fromPercent) * static_cast<double>(i + 1) /
                                              static_cast<double>(udids.size()));
    }
    return found;
}
Found Detect(const DetectionContext& context) {
    return Search(context.progress, context.listFile, context.fromPercent, context.toPercent);
}

const DriverTable kDriver{kDriverAbi, kPhonesDriver, &Detect, nullptr, nullptr};
}  // namespace tessaro::iphone

/*
 * Finds the MTP devices on the bus and makes a device object for each, whether or not it can be
 * opened. The driver table leads to Detect, which passes its context on to Search. Search opens a
 * short session per device, and IdentityOf merges what the device says of itself with libmtp's
 * table. A device that cannot be opened is known by the table alone and adds a note with the
 * reason from HeldReason.
 */
#include "tessaro/mtp/Driver.h"

#include <cstdio>

#include "tessaro/Codes.h"
#include "tessaro/mtp/Category.h"
#include "tessaro/mtp/Holder.h"
#include "tessaro/mtp/MtpStorage.h"

namespace tessaro::mtp {
Identity IdentityOf(const RawDevice& raw, const DeviceInfo* info) {
    Identity id;
    id.connection = connection::kUsbMtp;
    id.services = services::kFileTransfer;
    id.model = raw.productId;
    // Maker and product fall back to the table separately, so one may come from the device and the
    // other from the table.
    const std::string maker = info && !info->manufacturer.empty() ? info->manufacturer : raw.vendor;
    const std::string product = info && !info->model.empty() ? info->model : raw.product;
    if (info && !info->friendlyName.empty())
        id.name = info->friendlyName;
    else if (!maker.empty() || !product.empty())
        id.name = maker.empty() ? product : product.empty() ? maker : maker + " " + product;
    else {
        // With ids of four digits the text takes 20 characters and its end mark, well within the
        // buffer.
        char name[32];
        std::snprintf(name, sizeof name, "MTP device %04x:%04x", raw.vendorId, raw.productId);
        id.name = name;
    }
    id.manufacturer = maker;
    // Only the device itself knows these two; without a session they keep their defaults.
    if (info) {
        id.serial = info->serial;
        id.firmware = info->version;
    }
    // The table's names and the device's own both tell what it is; libmtp's
    // table marks Android devices even when they cannot be asked.
    const bool android = (info && info->android) || (raw.flags & kAndroidQuirks) == kAndroidQuirks;
    // Both sources are joined, so a keyword found in either can match. The quirk test above needs
    // all three bits: a device with just one or two of them is not taken for Android on that
    // ground.
    id.category = CategoryOf(android, maker + " " + raw.vendor, product + " " + raw.product);
    return id;
}

std::string HeldReason(const RawDevice& raw, const std::filesystem::path& proc) {
    const auto holder = FindHolder(raw.Node(), proc);
    if (!holder)
        return "cannot be opened (" + raw.Node() +
               "): unlock it and choose \"File transfer\", or close any program that uses it";
    return "held by " + holder->name + " (pid " + std::to_string(holder->pid) +
           "); to release it, " + ReleaseAdvice(*holder);
}

// The base is built before raw_, so raw is passed to the storage without a move; moving it there
// could leave raw_ with an emptied value.
MtpDevice::MtpDevice(std::shared_ptr<Library> library, RawDevice raw, Identity identity,
                     std::filesystem::path listFile)
    : kit::StorageDevice(std::make_unique<MtpStorage>(std::move(library), raw), std::move(identity),
                         std::move(listFile)),
      raw_(std::move(raw)) {}

Found Search(const Environment& env, Progress& progress, const std::filesystem::path& listFile,
             double fromPercent, double toPercent) {
    Found found;
    const std::shared_ptr<Library> library = env.mtpLibrary ? env.mtpLibrary : SystemLibrary();
    const std::vector<RawDevice> raws = library->Detect();
    for (size_t i = 0; i < raws.size(); ++i) {
        // A cancel keeps the devices found so far and returns them as a normal result.
        if (progress.Cancelled()) break;
        const RawDevice& raw = raws[i];
        // Its own names are read now, and the device is let go at once: a
        // device held here is one the desktop cannot reach.
        Identity identity;
        // The session lives until the end of the whole if statement, so it is closed before the
        // device object below is made.
        if (auto session = library->Open(raw)) {
            const DeviceInfo info = session->Info();
            identity = IdentityOf(raw, &info);
        } else {
            identity = IdentityOf(raw, nullptr);
            found.notes.push_back(identity.name + ": " + HeldReason(raw));
        }
        found.devices.push_back(
            std::make_unique<MtpDevice>(library, raw, std::move(identity), listFile));
        // With a range of 20 to 60 and four devices, the first ends at 30 and the last at 60. An
        // empty list never gets here, so there is no division by zero.
        progress.SetPercent(fromPercent + (toPercent - fromPercent) * static_cast<double>(i + 1) /
                                              static_cast<double>(raws.size()));
    }
    return found;
}

Found Detect(const DetectionContext& context) {
    return Search(context.env, context.progress, context.listFile, context.fromPercent,
                  context.toPercent);
}

const DriverTable kDriver{kDriverAbi, "mtp", &Detect, nullptr, nullptr};
}  // namespace tessaro::mtp

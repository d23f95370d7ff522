#include "tessaro/mtp/Driver.h"

#include "tessaro/mtp/MtpDevice.h"

namespace tessaro::mtp {
Found Search(const Environment& env, Progress& progress, const std::filesystem::path& listFile,
             double fromPercent, double toPercent) {
    Found found;
    const std::shared_ptr<Library> library = env.mtpLibrary ? env.mtpLibrary : SystemLibrary();
    const std::vector<RawDevice> raws = library->Detect();
    for (size_t i = 0; i < raws.size(); ++i) {
        if (progress.Cancelled()) break;
        const RawDevice& raw = raws[i];
        // Its own names are read now, and the device is let go at once: a
        // device held here is one the desktop cannot reach.
        Identity identity;
        if (auto session = library->Open(raw)) {
            const DeviceInfo info = session->Info();
            identity = IdentityOf(raw, &info);
        } else {
            identity = IdentityOf(raw, nullptr);
            found.notes.push_back(identity.name + ": " + HeldReason(raw));
        }
        found.devices.push_back(
            std::make_unique<MtpDevice>(library, raw, std::move(identity), listFile));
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

#include "tessaro/folder/Drives.h"

#include "tessaro/folder/RemovableDrives.h"

namespace tessaro::drives {
Found Detect(const DetectionContext& context) {
    Found found;
    for (DeviceSpec& drive :
         FindRemovableDrives({context.env.mountTable, context.env.sysfs}, found.notes)) {
        drive.listFile = context.listFile;
        if (auto device = context.openDrive(context.env, std::move(drive), found.notes))
            found.devices.push_back(std::move(device));
    }
    return found;
}

const DriverTable kDriver{kDriverAbi, "drives", &Detect, nullptr, nullptr};
}  // namespace tessaro::drives

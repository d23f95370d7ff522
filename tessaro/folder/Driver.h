#pragma once
// The folder driver's face to detection: what a storage folder is, judged by
// the layout it holds, and the device that serves it as folders and files.
// The mounted drives it serves are found by the drives driver (Drives.h).
#include <memory>

#include "tessaro/DriverTable.h"
#include "tessaro/shared/DeviceList.h"
#include "tessaro/shared/Recognised.h"
#include "tessaro/shared/StorageDevice.h"

namespace tessaro {
// A device whose storage is a folder: a mounted removable drive, or the
// storage of a simulated device.
class FolderDevice final : public kit::StorageDevice {
  public:
    explicit FolderDevice(DeviceSpec spec);
    std::filesystem::path Storage() const override { return folder_; }

  private:
    std::filesystem::path folder_;
};

namespace folder {
// Any folder: a player or card whose layout is known by its top folders
// ("PSP", "BLACKBERRY"), else a flash card.
std::optional<Recognised> Recognise(const std::filesystem::path& folder);
std::unique_ptr<Device> Open(const Environment& env, DeviceSpec spec);

extern const DriverTable kDriver;
}  // namespace folder
}  // namespace tessaro

#pragma once
// The MTP driver's face to detection: every device libmtp finds, listed
// whether or not it can be opened now, with a line for the device-list file
// on each that another program holds.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessaro/mtp/Seam.h"
#include "tessaro/shared/StorageDevice.h"

namespace tessaro::mtp {
// The device's identity from libmtp's table and the device's own answers
// (`info` null: the device could not be opened).
Identity IdentityOf(const RawDevice& raw, const DeviceInfo* info);

// Why a device cannot be opened, for the device-list file: who holds it and
// how to release it, when another program does.
std::string HeldReason(const RawDevice& raw, const std::filesystem::path& proc = "/proc");

// A device libmtp found, served by the storage core over an MtpStorage.
class MtpDevice final : public kit::StorageDevice {
  public:
    MtpDevice(std::shared_ptr<Library> library, RawDevice raw, Identity identity,
              std::filesystem::path listFile);
    const RawDevice& Raw() const { return raw_; }

  private:
    RawDevice raw_;
};

struct Found {
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::string> notes;  // lines for the device-list file
};

// Searches with progress from `fromPercent` to `toPercent` of the detection;
// the devices found write what their failures say into `listFile`.
Found Search(Progress& progress, const std::filesystem::path& listFile, double fromPercent,
             double toPercent);

// The library the driver reaches devices through: libmtp, unless a test
// put another in its place (null puts libmtp back).
void UseLibrary(std::shared_ptr<Library> library);
std::shared_ptr<Library> CurrentLibrary();
}  // namespace tessaro::mtp

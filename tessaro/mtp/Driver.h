#pragma once
// The MTP driver's face to detection: every device libmtp finds, listed
// whether or not it can be opened now, with a line for the device-list file
// on each that another program holds.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/DriverTable.h"
#include "tessaro/Environment.h"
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

// Searches through the environment's library (libmtp unless it names
// another) with progress from `fromPercent` to `toPercent` of the detection;
// the devices found write what their failures say into `listFile`.
Found Search(const Environment& env, Progress& progress, const std::filesystem::path& listFile,
             double fromPercent, double toPercent);

// The same, behind the shape every driver's detection has.
Found Detect(const DetectionContext& context);

extern const DriverTable kDriver;
}  // namespace tessaro::mtp

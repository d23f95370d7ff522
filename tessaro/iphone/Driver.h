#pragma once
// The full iPhone driver, loaded once usbmuxd lists a phone (Presence.h),
// and its face to detection: every iPhone, iPad and iPod touch
// usbmuxd lists on USB, named and classed by what it shows of itself; one
// that shows nothing yet (locked, not trusting this computer) is still listed
// by its UDID, with a line for the device-list file saying why.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/DriverTable.h"
#include "tessaro/iphone/Session.h"

namespace tessaro::iphone {

// Searches with progress from `fromPercent` to `toPercent` of the detection;
// the devices found write what their failures say into `listFile`.
Found Search(Progress& progress, const std::filesystem::path& listFile, double fromPercent,
             double toPercent);

// The identity of a phone from what it said (`values` may be empty but for
// the UDID): docs/component.md describes the category and the model code.
Identity IdentityOf(const std::string& udid, const PhoneValues& values);

// The model code of a ProductType: "iPhone14,5" is 1405 (the major number
// times 100 plus the minor); 0 when it has no numbers.
LONG ModelCode(const std::string& productType);

// The search behind the shape every driver's detection has.
Found Detect(const DetectionContext& context);

extern const DriverTable kDriver;
}  // namespace tessaro::iphone

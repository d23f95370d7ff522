#pragma once
// What a driver makes of a storage folder it is shown: the category of device
// it is, and what the device says of itself.
#include <filesystem>
#include <optional>
#include <string>

#include "tessaro/shared/DeviceList.h"

namespace tessaro {
struct Recognised {
    LONG category = 0;
    LONG model = 0;
    std::string modelName;  // the device's own name for its model, when it has one
    std::string serial;
    std::string firmware;
};
}  // namespace tessaro

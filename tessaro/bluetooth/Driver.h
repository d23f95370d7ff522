#pragma once
// The Bluetooth driver's face to detection: the phones BlueZ knows and
// finds, on the environment's system bus, for the environment's search time.
#include "tessaro/DriverTable.h"

namespace tessaro::bt {
Found Detect(const DetectionContext& context);

extern const DriverTable kDriver;
}  // namespace tessaro::bt

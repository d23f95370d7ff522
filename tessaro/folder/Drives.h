#pragma once
// The drives driver: the mounted removable drives of the environment's mount
// table, each opened as the storage driver that knows its layout says. It is
// a module of its own, loaded at the first detection of USB mass storage.
#include "tessaro/DriverTable.h"

namespace tessaro::drives {
Found Detect(const DetectionContext& context);

extern const DriverTable kDriver;
}  // namespace tessaro::drives

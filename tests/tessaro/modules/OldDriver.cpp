// A driver module of another version of the component: its table has
// another shape, and the component must not use it.
#include "tessaro/DriverTable.h"

namespace {
const tessaro::DriverTable kOld{tessaro::kDriverAbi + 1, "mtp", nullptr, nullptr, nullptr};
}

extern "C" __attribute__((visibility("default"))) const tessaro::DriverTable* TessaroDriverTable() {
    return &kOld;
}

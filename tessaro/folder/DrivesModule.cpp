// The drives driver as a module of its own, loaded by the component when a
// detection first looks for mounted drives.
#include "tessaro/folder/Drives.h"

extern "C" __attribute__((visibility("default"))) const tessaro::DriverTable* TessaroDriverTable() {
    return &tessaro::drives::kDriver;
}

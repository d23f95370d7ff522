// The driver as a module of its own, loaded by the component when a
// detection first needs its kind.
#include "tessaro/iphone/Driver.h"

extern "C" __attribute__((visibility("default"))) const tessaro::DriverTable* TessaroDriverTable() {
    return &tessaro::iphone::kDriver;
}

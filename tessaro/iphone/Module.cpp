// The full iPhone driver as a module of its own, loaded by the kind's first
// look (Presence.h) once usbmuxd lists a phone on USB.
#include "tessaro/iphone/Driver.h"

extern "C" __attribute__((visibility("default"))) const tessaro::DriverTable* TessaroDriverTable() {
    return &tessaro::iphone::kDriver;
}

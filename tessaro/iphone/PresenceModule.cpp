// The iPhone kind's first look, as the module the component loads when a
// detection first needs the kind: it links libusbmuxd alone.
#include "tessaro/iphone/Presence.h"

extern "C" __attribute__((visibility("default"))) const tessaro::DriverTable* TessaroDriverTable() {
    return &tessaro::iphone::kPresence;
}

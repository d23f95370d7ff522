#pragma once
#include "platform/com/Unknown.h"

namespace tessaro {
// Makes one component object and asks it for `riid`.
HRESULT CreateMobileDevice(REFIID riid, void** object);
// How many component objects live (the server may unload at none).
long LiveMobileDevices();
}  // namespace tessaro

#pragma once
// What stands between the program and the component while the trace is on:
// an IMobileDevice that forwards every call to the component's and writes it
// down. The program holds it as it would hold the component; nothing of the
// dialog knows it is there.
#include "component/MobileDevice.h"

namespace calltrace {
// The hook of CoCreateInstance: notes each creation and stands a traced
// device in front of an object that is an IMobileDevice.
void StandInFront(REFCLSID clsid, REFIID riid, HRESULT result, void** object);
}  // namespace calltrace

#pragma once
#include <functional>

#include "platform/win/Types.h"

void Sleep(DWORD milliseconds);

namespace win {
// Time goes through one seam so a test backend can run long waits in virtual
// time. An empty function restores the real clock.
using SleepFunction = std::function<void(DWORD)>;
void SetSleepFunction(SleepFunction sleeper);
}  // namespace win

/*
 * Sleeps through a replaceable function, or on the real clock while that function is empty.
 */
#include "platform/win/Sleep.h"

#include <chrono>
#include <thread>

namespace {
win::SleepFunction& Sleeper() {
    // Built on first use, so initialisation order does not matter.
    static win::SleepFunction sleeper;
    return sleeper;
}
}  // namespace

void Sleep(DWORD milliseconds) {
    if (auto& sleeper = Sleeper()) {
        sleeper(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace win {
void SetSleepFunction(SleepFunction sleeper) {
    Sleeper() = std::move(sleeper);
}
}  // namespace win

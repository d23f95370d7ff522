/*
 * Looks up, in a small table, the advice that fits what the user wanted a window for.
 */
#include "app/NoWindow.h"

namespace cmdline {
namespace {
struct Advice {
    WindowUse use;
    const char* text;
};
constexpr Advice kAdvice[] = {
    {WindowUse::Window,
     "Run it in a desktop session, or on a virtual screen: xvfb-run -a quillon\n"
     "A recorded session replays without any window: quillon --replay FILE"},
    {WindowUse::Record,
     "Recording needs the window: run it in a desktop session (or with ssh -X).\n"
     "A recorded session replays without any window: quillon --replay FILE"},
    {WindowUse::ShowReplay,
     "--show replays in the window; without --show the replay needs no window."},
};
}  // namespace

std::string HowToRunWithoutWindow(WindowUse use) {
    for (const Advice& advice : kAdvice)
        if (advice.use == use) return advice.text;
    // Reached when no row of kAdvice has this use, so a new WindowUse value gives an empty text
    // until it gets its row.
    return {};
}
}  // namespace cmdline

#pragma once
#include <string>

// What the command says after "cannot open its window": how to run it then.
// The installed program is told, so nothing here names the build's own tools.
namespace cmdline {
enum class WindowUse { Window, Record, ShowReplay };

// One or more lines, the last without its newline.
std::string HowToRunWithoutWindow(WindowUse use);
}  // namespace cmdline

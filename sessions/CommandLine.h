#pragma once
#include <optional>

class CWinApp;

namespace sessions {
// The program's session front: `--record FILE` and `--replay FILE` with their
// options. Nothing when the command line asks for neither (the window then
// runs as usual); otherwise the exit code.
std::optional<int> RunSessionFront(int argc, char** argv, CWinApp& app);
}  // namespace sessions

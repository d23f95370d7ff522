#pragma once
#include <optional>

#include "app/CommandLine.h"

class CWinApp;

namespace sessions {
// The program's session front: `--record FILE` and `--replay FILE` with their
// options, as `main` parsed them (`program` is the program's own path).
// Nothing when the line asks for neither (the window then runs as usual);
// otherwise the exit code.
std::optional<int> RunSessionFront(const cmdline::CommandLine& line, const char* program,
                                   CWinApp& app);
}  // namespace sessions

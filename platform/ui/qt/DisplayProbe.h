#pragma once
#include <optional>
#include <string>

// Whether the X server a display name points at takes a connection. Qt ends
// the process (abort) when it cannot reach its display, so a program asks
// here first and can still say why and end on its own terms.
std::optional<std::string> X11DisplayProblem(const std::string& display);

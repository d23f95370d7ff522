#pragma once
#include <optional>
#include <string>

// Whether the X server a display name points at takes a connection. Qt ends
// the process (abort) when it cannot reach its display, so a program asks
// here first and can still say why and end on its own terms.
std::optional<std::string> X11DisplayProblem(const std::string& display);

// Whether Qt could draw on the Wayland display `display` (WAYLAND_DISPLAY):
// its Wayland plugin is installed and the compositor takes a connection.
// Without both, Qt falls back to X11 or ends the process.
bool WaylandDisplayUsable(const std::string& display);

#pragma once
#include <string>

namespace sessions {
// Linux's own bounds on a path: a name of at most 255 bytes, a path of at
// most 4095.
inline constexpr size_t kMaxNameBytes = 255;
inline constexpr size_t kMaxPathBytes = 4095;

// Why the system could not take `path` as a file's path (empty, a NUL in it,
// too long, a name too long), or empty when it could.
std::string PathProblem(const std::string& path);

// Whether `text` is UTF-8, as a session file (JSON) must be.
bool IsUtf8(const std::string& text);
}  // namespace sessions

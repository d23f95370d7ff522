#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/Json.h"

namespace sessions {
// A session file as text, read with bounds so that no file can make the
// reader run out of memory or stack: only a regular file (never a device, a
// FIFO or a folder), at most kMaxSessionBytes, lines of at most
// kMaxLineBytes, JSON nested at most kMaxNesting deep. A recorded step of a
// folder of 100,000 files is some 10 MiB; a recorded line nests 4 deep.
inline constexpr size_t kMaxSessionBytes = 128u << 20;
inline constexpr size_t kMaxLineBytes = 16u << 20;
inline constexpr int kMaxNesting = 32;

// The file's text; nothing and the reason when it cannot be read or is too big.
std::optional<std::string> ReadSessionText(const std::string& path, std::string& problem);
// The text's lines, without their line ends; nothing and the reason when one
// is too long (or the whole is).
std::optional<std::vector<std::string>> SplitLines(std::string_view text, std::string& problem);

// One line as JSON; nothing and the reason ("not JSON at column 34: ...",
// the column counted in characters of that line) when it is not.
std::optional<Json> ParseLine(std::string_view line, std::string& problem);
}  // namespace sessions

/*
 * Checks texts before they are used as file paths or session text. PathProblem measures in bytes
 * against the limits in the header and stops at the first problem, while IsUtf8 walks the text one
 * sequence at a time.
 */
#include "sessions/LocalPaths.h"

#include <string_view>

#include "platform/win/Text.h"

namespace sessions {
namespace {
std::string Shortened(const std::string& name) {
    constexpr size_t kShown = 40;
    return name.size() <= kShown ? name : name.substr(0, kShown) + "...";
}
}  // namespace

std::string PathProblem(const std::string& path) {
    if (path.empty()) return "the path is empty";
    // The system reads a path up to its first NUL, so the rest would be dropped silently.
    if (path.find('\0') != std::string::npos) return "the path holds a NUL character";
    if (path.size() > kMaxPathBytes)
        return "the path is longer than " + std::to_string(kMaxPathBytes) + " bytes";
    size_t at = 0;
    // With <= the name after the last slash is measured too. For "ab/c" the names start at 0 and
    // 3, and at = 5 ends the loop. Empty names, as in "a//b", pass.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end - at > kMaxNameBytes)
            return "the path has a name longer than " + std::to_string(kMaxNameBytes) + " bytes (" +
                   Shortened(path.substr(at, end - at)) + ")";
        at = end + 1;
    }
    return {};
}

bool IsUtf8(const std::string& text) {
    const std::string_view rest = text;
    for (size_t at = 0; at < rest.size();) {
        char32_t cp = 0;
        const size_t length = win::Utf8Sequence(rest.substr(at), cp);
        // Length 0 marks an invalid sequence, and would also keep the loop from advancing. An
        // empty text counts as UTF-8.
        if (length == 0) return false;
        at += length;
    }
    return true;
}
}  // namespace sessions

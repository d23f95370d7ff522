#include "sessions/SessionText.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/win/Files.h"

namespace sessions {
namespace {
std::string Mebibytes(size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// How deep the line's arrays and objects nest, counted outside strings, so a
// line too deep is refused before the parser (or anything that walks the
// result) could go that deep.
int Nesting(std::string_view line) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : line) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') inString = true;
        if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

// Characters of UTF-8 text up to `bytes`: a tester's editor counts those.
size_t Column(std::string_view line, size_t bytes) {
    size_t column = 0;
    for (size_t i = 0; i < bytes && i < line.size(); ++i)
        column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return std::max<size_t>(column, 1);
}

// The parser's own words after its "parse error at line 1, column N: ", as
// it always parses a single line.
std::string Reason(const char* what) {
    const std::string text = what;
    const size_t at = text.find("column ");
    if (at != std::string::npos)
        if (const size_t colon = text.find(": ", at); colon != std::string::npos)
            return text.substr(colon + 2);
    const size_t bracket = text.find("] ");
    return bracket == std::string::npos ? text : text.substr(bracket + 2);
}
}  // namespace

std::optional<std::string> ReadSessionText(const std::string& path, std::string& problem) {
    const win::RegularFile file = win::OpenRegularFile(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!file.fd.valid()) {
        problem = file.notRegular ? "is not a regular file" : "cannot be read";
        return std::nullopt;
    }
    const win::UniqueFd& fd = file.fd;
    if (static_cast<unsigned long long>(file.size) > kMaxSessionBytes) {
        problem = "is longer than " + Mebibytes(kMaxSessionBytes);
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            problem = "cannot be read";
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // The file may grow while it is read.
        if (text.size() > kMaxSessionBytes) {
            problem = "is longer than " + Mebibytes(kMaxSessionBytes);
            return std::nullopt;
        }
    }
    return text;
}

std::optional<std::vector<std::string>> SplitLines(std::string_view text, std::string& problem) {
    if (text.size() > kMaxSessionBytes) {
        problem = "is longer than " + Mebibytes(kMaxSessionBytes);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end - at > kMaxLineBytes) {
            problem = "line " + std::to_string(lines.size() + 1) + ": longer than " +
                      Mebibytes(kMaxLineBytes);
            return std::nullopt;
        }
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::optional<Json> ParseLine(std::string_view line, std::string& problem) {
    if (Nesting(line) > kMaxNesting) {
        problem = "nested deeper than " + std::to_string(kMaxNesting) + " levels";
        return std::nullopt;
    }
    try {
        return Json::parse(line);
    } catch (const Json::parse_error& error) {
        problem = "not JSON at column " + std::to_string(Column(line, error.byte)) + ": " +
                  Reason(error.what());
    } catch (const Json::exception& error) {
        // A number beyond what a double holds (1e400), and the like.
        problem = "not JSON: " + Reason(error.what());
    }
    return std::nullopt;
}
}  // namespace sessions

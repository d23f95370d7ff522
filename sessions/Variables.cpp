/*
 * Turns the start of a local path into a ${NAME} reference and back, through one map of names to
 * values. Set cuts trailing slashes before storing, and Contract's folder test counts on that.
 * Expand makes a single pass from left to right. ParseAssignment only splits its text and leaves
 * the storing to its caller.
 */
#include "sessions/Variables.h"

#include <cctype>

namespace sessions {
namespace {
bool ValidName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Stops at one character, so "/data//" becomes "/data" but "/" stays "/".
std::string WithoutTrailingSlash(std::string value) {
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}
}  // namespace

void Variables::Set(const std::string& name, const std::string& value) {
    values_[name] = WithoutTrailingSlash(value);
}

std::string Variables::Contract(const std::string& path) const {
    const std::pair<const std::string, std::string>* best = nullptr;
    size_t bestLength = 0;
    for (const auto& entry : values_) {
        const std::string& value = entry.second;
        // The root alone would turn every path into a variable.
        if (value.size() < 2 || value.size() <= bestLength) continue;
        if (path.compare(0, value.size(), value) != 0) continue;
        // The match must end at a folder: with the value "/home/al", "/home/al/x" becomes
        // "${NAME}/x" while "/home/alice" is left alone.
        if (path.size() != value.size() && path[value.size()] != '/') continue;
        best = &entry;
        bestLength = value.size();
    }
    if (best == nullptr) return path;
    return "${" + best->first + "}" + path.substr(bestLength);
}

std::optional<std::string> Variables::Expand(const std::string& text, std::string* problem) const {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find("${", at);
        if (start == std::string::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, start - at);
        const size_t end = text.find('}', start + 2);
        if (end == std::string::npos) {
            if (problem) *problem = "\"${\" is not closed in \"" + text + "\"";
            return std::nullopt;
        }
        const std::string name = text.substr(start + 2, end - start - 2);
        const auto found = values_.find(name);
        if (found == values_.end()) {
            if (problem)
                *problem =
                    "the variable " + name + " is not set (give it with --set " + name + "=VALUE)";
            return std::nullopt;
        }
        out += found->second;
        // Goes on after the brace in `text`, so a "${" inside an inserted value is copied as it
        // stands and cannot cause a loop.
        at = end + 1;
    }
    return out;
}

bool ParseAssignment(const std::string& text, std::string& name, std::string& value) {
    // The first '=' splits, so "A=b=c" gives "A" and "b=c"; both outputs are written even when the
    // name is then refused.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    name = text.substr(0, equals);
    value = text.substr(equals + 1);
    return ValidName(name);
}
}  // namespace sessions

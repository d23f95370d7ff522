/*
 * Makes a private temporary folder on first demand, hands out numbered paths inside it, and
 * removes the whole tree on destruction, so no path may be used after its Staging is gone.
 */
#include "tessaro/shared/Staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tessaro::kit {
namespace {
std::string TempRoot() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* dir = std::getenv(name); dir && *dir) return dir;
    return "/tmp";
}

std::string MakeDir(const std::string& pattern) {
    // mkdtemp writes the letters it chose over the X's, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    return ::mkdtemp(path.data()) ? std::string(path.data()) : std::string();
}
}  // namespace

Staging::~Staging() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool Staging::Ensure() {
    if (folder_.empty()) folder_ = MakeDir(TempRoot() + "/tessaro-XXXXXX");
    return !folder_.empty();
}

std::string Staging::NewPath(const std::string& name) {
    if (!Ensure()) return {};
    const std::string base = folder_ + "/" + std::to_string(next_++);
    if (name.empty()) return base;
    // The sub-folder keeps the wanted name exact: two calls for a.txt differ only in the folder
    // above it, 0-... and 1-....
    const std::string sub = MakeDir(base + "-XXXXXX");
    return sub.empty() ? std::string() : sub + "/" + name;
}
}  // namespace tessaro::kit

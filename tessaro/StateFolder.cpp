/*
 * Picks a base folder and makes an owner-only folder in it.
 */
#include "tessaro/StateFolder.h"

#include <cstdlib>

namespace tessaro {
std::filesystem::path StateFolder() {
    std::filesystem::path base;
    // A variable that is set but empty counts as unset.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "state";
    else
        base = std::filesystem::temp_directory_path();
    const auto folder = base / "tessaro";
    // With an error_code these two calls report failure without throwing, and the path is returned
    // either way.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    return folder;
}
}  // namespace tessaro

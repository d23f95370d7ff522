#pragma once
#include <filesystem>

namespace tessaro {
// Where the component keeps its files: $XDG_STATE_HOME/tessaro, or
// ~/.local/state/tessaro; made (private to the user) when missing.
std::filesystem::path StateFolder();
}  // namespace tessaro

/*
 * Registers a chosen component library in a fresh temporary folder and points COM_REGISTRY_PATH at
 * it; the destructor unsets the variable and deletes the folder.
 */
#include "sessions/ComponentChoice.h"

#include <cstdlib>
#include <system_error>

#include "platform/com/Registration.h"
#include "tessaro/interface/MobileDevice.h"

namespace sessions {
ComponentChoice::~ComponentChoice() {
    if (!root_) return;
    ::unsetenv("COM_REGISTRY_PATH");
    std::error_code ec;
    std::filesystem::remove_all(*root_, ec);
}

std::string ComponentChoice::Use(const std::filesystem::path& library) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(library, ec))
        return "the component " + library.string() + " is not there";
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "quillon-com-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return "no temporary folder for its registration";
    // mkdtemp has written the real name into pattern. Storing it before registration means the
    // destructor cleans up even when registration fails.
    root_ = pattern;
    ::setenv("COM_REGISTRY_PATH", pattern.c_str(), 1);
    if (com::RegisterInprocServer(CLSID_MobileDevice, library) != S_OK)
        return "the component " + library.string() + " could not be registered";
    return {};
}
}  // namespace sessions

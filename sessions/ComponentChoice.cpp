#include "sessions/ComponentChoice.h"

#include <cstdlib>
#include <system_error>

#include "platform/com/Registration.h"
#include "tessaro/interface/MobileDevice.h"

namespace sessions {
ComponentChoice::~ComponentChoice() {
    if (registered_) com::UnregisterForProcess(CLSID_MobileDevice);
}

std::string ComponentChoice::Use(const std::filesystem::path& library) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(library, ec))
        return "the component " + library.string() + " is not there";
    com::RegisterForProcess(CLSID_MobileDevice, library);
    registered_ = true;
    return {};
}
}  // namespace sessions

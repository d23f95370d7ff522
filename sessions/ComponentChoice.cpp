#include "sessions/ComponentChoice.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

#include "platform/com/Registration.h"
#include "tessaro/interface/MobileDevice.h"

namespace sessions {
void ComponentChoice::Unload::operator()(void* handle) const {
    ::dlclose(handle);
}

ComponentChoice::~ComponentChoice() {
    if (registered_) com::UnregisterForProcess(CLSID_MobileDevice);
}

std::string ComponentChoice::Use(const std::filesystem::path& library) {
    std::error_code ec;
    if (!std::filesystem::exists(library, ec))
        return "the component " + library.string() + " is not there";
    if (!std::filesystem::is_regular_file(library, ec))
        return "the component " + library.string() + " is not a regular file";
    // Loaded as the COM layer will load it, so that a file that is no
    // component is refused now with the loader's own words, not met as "not
    // registered" at every step. It stays loaded, as the component would.
    const auto absolute = std::filesystem::absolute(library, ec);
    Library loaded(::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!loaded) {
        const char* why = ::dlerror();
        return "the component " + library.string() +
               " cannot be loaded: " + (why ? why : "unknown reason");
    }
    if (::dlsym(loaded.get(), "DllGetClassObject") == nullptr)
        return "the component " + library.string() +
               " is not a component: it has no DllGetClassObject";
    library_ = std::move(loaded);
    com::RegisterForProcess(CLSID_MobileDevice, library);
    registered_ = true;
    return {};
}
}  // namespace sessions

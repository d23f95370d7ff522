// quillon-regsvr [-u] <library>: registers (or with -u unregisters) the COM
// classes a server library serves, by calling its own DllRegisterServer, as
// regsvr32 does. Registration goes to the user's registration folder, or to
// $COM_REGISTRY_PATH when that is set.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/com/ModuleIdentity.h"
#include "platform/com/Types.h"

int main(int argc, char** argv) {
    const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    if (argc != 2 && !unregister) {
        std::fprintf(stderr, "usage: quillon-regsvr [-u] <server library>\n");
        return 2;
    }
    std::error_code ec;
    const auto library = std::filesystem::absolute(argv[argc - 1], ec);
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(handle, entry));
    if (function == nullptr) {
        std::fprintf(stderr, "%s does not export %s\n", library.c_str(), entry);
        return 1;
    }
    const HRESULT hr = function();
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s failed: 0x%08X\n", entry, static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("%s %s\n", unregister ? "Unregistered" : "Registered", library.c_str());
    // The build ID Quillon's About box shows for the build in use, to tell
    // builds apart when several are registered in turn.
    if (const auto identity = com::IdentifyModuleAt(reinterpret_cast<const void*>(function)))
        std::printf("  build ID %s\n",
                    identity->buildId.empty() ? "none" : identity->buildId.c_str());
    return 0;
}

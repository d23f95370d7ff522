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

namespace {
constexpr const char* kUsage =
    "usage: quillon-regsvr [-u] LIBRARY\n"
    "Registers the COM classes the server LIBRARY serves for this user (with -u,\n"
    "unregisters them), by calling its DllRegisterServer (DllUnregisterServer).\n"
    "The registration goes to $COM_REGISTRY_PATH when that is set.\n"
    "\n"
    "  -u          unregister instead\n"
    "  -h, --help  show this help and exit\n";
}  // namespace

int main(int argc, char** argv) {
    // Asked for help, it answers; it never takes an option for a library's name.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    const char* named = argc > 1 ? argv[argc - 1] : "";
    if ((argc != 2 && !unregister) || named[0] == '-') {
        if (named[0] == '-' && std::strcmp(named, "-u") != 0)
            std::fprintf(stderr, "quillon-regsvr: unknown option '%s'\n", named);
        std::fputs(kUsage, stderr);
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

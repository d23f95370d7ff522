#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/com/Guid.h"

// Registration data: which shared library serves which class, as the Windows
// registry's CLSID\{...}\InprocServer32 keys say. Each registration is a file
//   <root>/CLSID/{GUID}/InprocServer32
// holding the library's absolute path. The roots searched are, in order:
// the folders of $COM_REGISTRY_PATH when set (tests point it at temporary
// folders; several are separated by ':', as in PATH), else the user's
// ($XDG_DATA_HOME or ~/.local/share)/quillon/com-registry, then the system
// root of this installation. A registration for the process alone comes
// before all of them.
namespace com {
COM_API std::filesystem::path UserRegistryRoot();
COM_API std::filesystem::path SystemRegistryRoot();

// Writes into the first root searched (the first test root or the user's).
COM_API HRESULT RegisterInprocServer(REFCLSID clsid, const std::filesystem::path& library);
COM_API HRESULT UnregisterInprocServer(REFCLSID clsid);
COM_API std::optional<std::filesystem::path> FindInprocServer(REFCLSID clsid);

// A registration that only this process sees, ahead of every root: it is held
// in memory, so nothing of it is left behind however the process ends.
COM_API void RegisterForProcess(REFCLSID clsid, const std::filesystem::path& library);
COM_API void UnregisterForProcess(REFCLSID clsid);

// Every registration of the class, in the order searched (the process's own
// first, with an empty root).
struct InprocServerEntry {
    std::filesystem::path root;     // the registration folder it is in
    std::filesystem::path library;  // the library it names
};
COM_API std::vector<InprocServerEntry> FindInprocServers(REFCLSID clsid);
// How a tester knows a registration folder: "your registration", "the
// system-wide registration", or "the registration in FOLDER".
COM_API std::string DescribeRegistryRoot(const std::filesystem::path& root);
}  // namespace com

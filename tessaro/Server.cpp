// What the library exports as an in-process COM server: the class object
// for MobileDevice, and its own registration.
#include <dlfcn.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/Registration.h"
#include "tessaro/MobileDeviceObject.h"
#include "tessaro/interface/MobileDevice.h"

namespace {
com::StaticClassFactory g_factory(&tessaro::CreateMobileDevice);

// Passing its own address makes dladdr look up the module that holds this code, so the result
// names this library and not the host program.
std::string OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}
}  // namespace

#define TESSARO_EXPORT extern "C" __attribute__((visibility("default")))

TESSARO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // *object is already null here, so a caller asking for another class never sees a stale
    // pointer.
    if (clsid != CLSID_MobileDevice) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

TESSARO_EXPORT HRESULT DllCanUnloadNow() {
    // Both conditions must hold: a live object or a held factory lock each keeps the code loaded.
    return tessaro::LiveMobileDevices() == 0 && !g_factory.Locked() ? S_OK : S_FALSE;
}

TESSARO_EXPORT HRESULT DllRegisterServer() {
    const std::string path = OwnPath();
    // Without a path there is nothing to register, so registration stops first.
    if (path.empty()) return E_FAIL;
    return com::RegisterInprocServer(CLSID_MobileDevice, path);
}

TESSARO_EXPORT HRESULT DllUnregisterServer() {
    return com::UnregisterInprocServer(CLSID_MobileDevice);
}

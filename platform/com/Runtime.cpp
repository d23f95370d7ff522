#include "platform/com/Runtime.h"

#include <dlfcn.h>

#include <new>

#include "platform/com/ServerLoad.h"

namespace {
thread_local int g_initialised = 0;
CoCreateHook g_createHook = nullptr;

// Drops one reference when the scope ends, after the return expression has been evaluated, so the
// object is still alive during the call made in that expression.
struct ReleaseOnExit {
    IUnknown* p;
    ~ReleaseOnExit() {
        if (p != nullptr) p->Release();
    }
};
}  // namespace

HRESULT CoInitialize(void*) {
    // Nested calls return S_FALSE, which is still a success code, and each adds to the count. Two
    // calls need two CoUninitialize calls before creation is refused again.
    return g_initialised++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (g_initialised > 0) --g_initialised;
}

namespace {
HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
    if (g_initialised == 0) return CO_E_NOTINITIALIZED;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    const com::ServerLoad load = com::LoadInprocServer(clsid);
    com::NoteServerLoad(clsid, load);
    if (load.handle == nullptr) return REGDB_E_CLASSNOTREG;
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFunction>(dlsym(load.handle, "DllGetClassObject"));
    if (getClassObject == nullptr) return CO_E_ERRORINDLL;

    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (factory == nullptr) return E_POINTER;
    ReleaseOnExit releaseFactory{factory};
    hr = factory->CreateInstance(outer, riid, object);
    // A server that reports success and hands out nothing has no object for
    // the caller to use, nor to release.
    if (SUCCEEDED(hr) && *object == nullptr) return E_NOINTERFACE;
    return hr;
}
}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Finding the registration allocates; a C caller gets a code, not an exception.
    try {
        const HRESULT hr = CreateInstance(clsid, outer, context, riid, object);
        if (g_createHook != nullptr) g_createHook(clsid, riid, hr, object);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

void CoSetCreateHook(CoCreateHook hook) {
    g_createHook = hook;
}

HRESULT OleRun(IUnknown* object) {
    if (object == nullptr) return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    // A failed query means there is nothing to start, so it counts as success.
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) ||
        runnable == nullptr)
        return S_OK;
    ReleaseOnExit release{runnable};
    return runnable->Run(nullptr);
}

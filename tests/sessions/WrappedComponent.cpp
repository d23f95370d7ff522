// Another build of the component for comparing builds: the real component
// behind a thin layer that forwards every call of IMobileDevice, built with
//   QUILLON_WRAPPED_DELAY_MS=N      TransferFile and each listing (FirstItem)
//                                   answer N ms later, as a slower build would
//   QUILLON_WRAPPED_DELETE_RESULT=N a delete ends with result N, whatever the
//                                   device did, as a build that changed it would
//   QUILLON_WRAPPED_CRASH_AT_CONNECT=1 Connect ends the process, as a broken build would
//   QUILLON_WRAPPED_HANG_AT_CONNECT=1  Connect never returns, as a build stuck in a call would
// The real library is loaded from the path the build gives it.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/com/ClassFactory.h"
#include "tessaro/interface/MobileDevice.h"

#ifndef QUILLON_WRAPPED_DELAY_MS
// Acts as an in-process component library whose objects each wrap one object of the real library.
// A client enters at DllGetClassObject and gets g_factory, whose creation function CreateWrapped
// fetches a real object through CreateReal and puts a Wrapped around it. Calls then go to Wrapped,
// and most pass straight on to real_. The four settings alter a few methods at compile time, and
// at 0 they alter nothing. DeleteItem and GetErrorCode work as a pair through deleting_, so their
// order matters.
#define QUILLON_WRAPPED_DELAY_MS 0
#endif
#ifndef QUILLON_WRAPPED_DELETE_RESULT
#define QUILLON_WRAPPED_DELETE_RESULT 0
#endif
#ifndef QUILLON_WRAPPED_CRASH_AT_CONNECT
#define QUILLON_WRAPPED_CRASH_AT_CONNECT 0
#endif
#ifndef QUILLON_WRAPPED_HANG_AT_CONNECT
#define QUILLON_WRAPPED_HANG_AT_CONNECT 0
#endif

namespace {
constexpr int kDelayMs = QUILLON_WRAPPED_DELAY_MS;
// 0 means "leave the result alone", so this setting cannot make a failed delete report 0.
constexpr LONG kDeleteResult = QUILLON_WRAPPED_DELETE_RESULT;
constexpr bool kCrashAtConnect = QUILLON_WRAPPED_CRASH_AT_CONNECT != 0;
constexpr bool kHangAtConnect = QUILLON_WRAPPED_HANG_AT_CONNECT != 0;

// Blocks the calling thread; a delay of 0 or less returns at once.
void Delay() {
    if (kDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs));
}

// Goes from library to class object function to factory to object. On success the caller owns the
// reference placed in real.
HRESULT CreateReal(IMobileDevice** real) {
    // Loaded once and kept, as an in-process server stays loaded.
    static void* const library = dlopen(TESSARO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // The static is set only once, so a failed load is remembered too and every later call ends
    // here.
    if (library == nullptr) return REGDB_E_CLASSNOTREG;
    // Looked up through the real library's handle, because this library exports a function of the
    // same name.
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
    if (getClassObject == nullptr) return CO_E_ERRORINDLL;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        getClassObject(CLSID_MobileDevice, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // A success that brings no factory is turned into an error, so the call below never goes
    // through null.
    if (FAILED(hr) || factory == nullptr) return FAILED(hr) ? hr : E_POINTER;
    hr = factory->CreateInstance(nullptr, IID_IMobileDevice, reinterpret_cast<void**>(real));
    // Given back whether or not the object was created; hr still holds the outcome.
    factory->Release();
    return hr;
}

// Parameters and arguments come in parentheses of their own, so the commas inside them do not
// split the macro's arguments. The second list repeats the names without types, as the call needs
// them.
#define FORWARD(name, params, args) \
    HRESULT name params override {  \
        return real_->name args;    \
    }

// Owns one reference to the real object for its whole life and counts its own clients separately,
// so the real object sees a single user however many hold the wrapper.
class Wrapped final : public IMobileDevice {
  public:
    // Takes over the caller's reference without an AddRef; Release gives it back.
    explicit Wrapped(IMobileDevice* real) : real_(real) {}

    // Answered here and not forwarded: the real object would hand out itself, and later calls
    // would go past the wrapper.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IMobileDevice) {
            *object = static_cast<IMobileDevice*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // Kept in a local because the members are gone after delete this.
        const ULONG left = --references_;
        if (left == 0) {
            real_->Release();
            delete this;
        }
        return left;
    }

    FORWARD(GetTypeInfoCount, (UINT * count), (count))
    FORWARD(GetTypeInfo, (UINT index, LCID locale, ITypeInfo** info), (index, locale, info))
    FORWARD(GetIDsOfNames, (REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids),
            (riid, names, count, locale, ids))
    FORWARD(Invoke,
            (DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
             VARIANT* result, EXCEPINFO* exception, UINT* argError),
            (member, riid, locale, flags, params, result, exception, argError))
    FORWARD(GetOperation, (LONG * operation), (operation))
    FORWARD(GetPhase, (LONG * phase), (phase))
    FORWARD(GetProgress, (double* percent), (percent))
    HRESULT GetErrorCode(LONG* code) override {
        // The real call comes first and its code is then overwritten. With a delete result of 5,
        // the first successful read after an accepted delete gives 5 and clears deleting_, and the
        // next gives the device's own code. A failed read leaves the flag set for a later one.
        const HRESULT hr = real_->GetErrorCode(code);
        // The delete's own result, read once as the window reads it.
        if (hr == S_OK && code != nullptr && deleting_.exchange(false)) *code = kDeleteResult;
        return hr;
    }
    FORWARD(SetOption, (BSTR name, VARIANT value), (name, value))
    FORWARD(GetOption, (BSTR name, VARIANT* value), (name, value))
    FORWARD(DetectDevices, (LONG mask), (mask))
    FORWARD(RemoveDevices, (), ())
    HRESULT Connect(LONG mode) override {
        // Tested before the hang, so a build with both settings ends the process.
        if (kCrashAtConnect) std::abort();
        while (kHangAtConnect) std::this_thread::sleep_for(std::chrono::hours(1));
        return real_->Connect(mode);
    }
    FORWARD(CancelConnect, (), ())
    FORWARD(Disconnect, (), ())
    FORWARD(DetectServices, (), ())
    FORWARD(GetDeviceCount, (LONG * count), (count))
    FORWARD(GetCurrentDevice, (LONG * index), (index))
    FORWARD(SelectDevice, (LONG index), (index))
    FORWARD(GetDeviceName, (BSTR * name), (name))
    FORWARD(GetConnectionType, (LONG * type), (type))
    FORWARD(GetCategory, (LONG * category), (category))
    FORWARD(GetServices, (SHORT * services), (services))
    FORWARD(GetManufacturer, (BSTR * manufacturer), (manufacturer))
    FORWARD(GetSerialNumber, (BSTR * serial), (serial))
    FORWARD(GetModel, (LONG * model), (model))
    FORWARD(GetMemoryCount, (LONG * count), (count))
    FORWARD(Slot30, (), ())
    FORWARD(SelectMemory, (LONG index), (index))
    FORWARD(GetMemoryName, (BSTR * name), (name))
    FORWARD(GetMemoryUsed, (LONG * kilobytes), (kilobytes))
    FORWARD(GetMemoryFree, (LONG * kilobytes), (kilobytes))
    FORWARD(IsConnected, (VARIANT_BOOL * connected), (connected))
    FORWARD(Slot36, (), ())
    FORWARD(SendFile, (BSTR path, BSTR name, LONG reserved, LONG mode),
            (path, name, reserved, mode))
    FORWARD(CancelTransfer, (), ())
    HRESULT TransferFile(BSTR source, BSTR destination, LONG direction, LONG reserved) override {
        // Waits before the real call, so the transfer itself also starts later.
        Delay();
        return real_->TransferFile(source, destination, direction, reserved);
    }
    HRESULT DeleteItem(LONG row) override {
        const HRESULT hr = real_->DeleteItem(row);
        // Written on every delete, so one that does not return S_OK also clears a flag left by an
        // earlier delete.
        deleting_ = kDeleteResult != 0 && hr == S_OK;
        return hr;
    }
    FORWARD(RenameItem, (LONG row, BSTR name), (row, name))
    FORWARD(CreateFolder, (BSTR name), (name))
    FORWARD(Refresh, (), ())
    FORWARD(GoToRoot, (), ())
    HRESULT FirstItem() override {
        // Paid once per listing; NextItem is forwarded without a wait.
        Delay();
        return real_->FirstItem();
    }
    FORWARD(Slot46, (), ())
    FORWARD(NextItem, (), ())
    FORWARD(Slot48, (), ())
    FORWARD(GoDown, (LONG row), (row))
    FORWARD(GoUp, (), ())
    FORWARD(GetItemIndex, (LONG * index), (index))
    FORWARD(GetItemName, (BSTR * name), (name))
    FORWARD(GetItemType, (SHORT * type), (type))
    FORWARD(GetItemSize, (LONG * size), (size))
    FORWARD(GetItemAccess, (BSTR * access), (access))
    FORWARD(Slot56, (), ())
    FORWARD(GetItemDate, (DATE * date), (date))
    FORWARD(GetItemMemoryType, (BSTR * memoryType), (memoryType))
    FORWARD(Slot59, (), ())
    FORWARD(GetItemPath, (BSTR * path), (path))
    FORWARD(OpenFile, (BSTR name, LONG mode, LONG size), (name, mode, size))
    FORWARD(ReadBlock, (), ())
    FORWARD(WriteBlock, (SAFEARRAY * *block), (block))
    FORWARD(CloseFile, (), ())
    FORWARD(GetBlock, (SAFEARRAY * *block), (block))
    FORWARD(GetFileState, (LONG * state), (state))
    FORWARD(GetFirmware, (BSTR * firmware), (firmware))
    FORWARD(RecreateDatabase, (), ())

  private:
    // Private, so that only Release can destroy the object; this is also why CreateWrapped needs a
    // deleter of its own.
    ~Wrapped() = default;

    IMobileDevice* real_;
    // Starts at 1 for the creator. Atomic, so clients on several threads cannot lose a count.
    std::atomic<ULONG> references_{1};
    // True while a changed delete result waits to be read; the exchange in GetErrorCode lets just
    // one reader take it.
    std::atomic<bool> deleting_{false};
};
#undef FORWARD

// The count goes from 1 at creation to 2 when QueryInterface succeeds, and back to 1 when wrapped
// goes out of scope, leaving the client as sole owner. For an unknown interface it drops from 1 to
// 0, which frees the wrapper and releases the real object.
HRESULT CreateWrapped(REFIID riid, void** object) {
    IMobileDevice* real = nullptr;
    if (const HRESULT hr = CreateReal(&real); FAILED(hr)) return hr;
    // Owned by its references from here on: the first is given back at once.
    std::unique_ptr<Wrapped, void (*)(Wrapped*)> wrapped(new Wrapped(real),
                                                         [](Wrapped* w) { w->Release(); });
    return wrapped->QueryInterface(riid, object);
}

// One factory serves every request for the class object.
com::StaticClassFactory g_factory(&CreateWrapped);
}  // namespace

// Exported by name even if the library is built with hidden symbols, since clients find it with a
// lookup by name.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            void** object) {
    // Has to come before the next line, which writes through the pointer.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Answers to the same class ID that CreateReal asks the real library for, so a client can load
    // either one without a change.
    if (clsid != CLSID_MobileDevice) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

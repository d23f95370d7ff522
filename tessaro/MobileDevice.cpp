// The COM face of the component: IMobileDevice over the component's model.
// Sizes and kilobyte counts that do not fit the interface's 32-bit LONG are
// reported as 2147483647 (the largest it holds): "at least this much",
// never a wrapped or negative number.
#include "tessaro/interface/MobileDevice.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/win/Text.h"
#include "tessaro/Codes.h"
#include "tessaro/Component.h"
#include "tessaro/MobileDeviceObject.h"

namespace tessaro {
namespace {
// Turns each interface call into a call on the component and its answer into COM types. Actions
// pass through a guard to the component, and those that start an operation return before it is
// done; clients poll the operation code and then read the result. Getters answer from the views
// kept in the component's state, read under its lock, so they don't wait for a device. Strings are
// copied out as new BSTRs the caller must free. A reference count owns the object, and its last
// release also ends the worker thread.
LONG Clamp32(uint64_t value) {
    // The minimum is taken in 64 bits, before the cast: 3,000,000,000 cast first would come out as
    // -1,294,967,296.
    return static_cast<LONG>(std::min<uint64_t>(value, std::numeric_limits<LONG>::max()));
}

// A null BSTR is a valid empty string in COM, so it reads as "". The length comes from the BSTR
// itself, so an embedded zero does not cut the text short.
std::string Narrow(BSTR text) {
    return text ? win::Narrow({text, SysStringLen(text)}) : "";
}

HRESULT Out(BSTR* out, std::u16string_view text) {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // Empty text still allocates a zero-length string, so null here can only mean that memory ran
    // out.
    return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT Out(BSTR* out, const std::string& text) {
    return Out(out, win::Widen(text));
}

// Both parameters deduce T, so the value must have exactly the type pointed to; that is why
// callers cast sizes to LONG or write UINT{0}.
template <typename T>
HRESULT Out(T* out, T value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
}

// Nothing thrown inside the component crosses the interface: the caller may
// not even be C++. Running out of memory is said as such; anything else is a
// plain failure.
template <typename F>
HRESULT Guarded(F&& call) noexcept {
    // The function is noexcept, so an exception that got past these handlers would end the
    // process. Standard containers report lack of memory as bad_alloc and the BSTR wrapper as
    // _com_error, hence two handlers for one condition.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const _com_error& e) {
        return e.Error() == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

// One COM object with one component of its own, so two objects share no devices, options or
// worker.
class MobileDeviceObject final : public IMobileDevice {
  public:
    // Counted in the body, after the members are built: if the component's constructor throws,
    // neither this nor the destructor runs and the count stays right.
    MobileDeviceObject() { ++g_objects; }
    ~MobileDeviceObject() { --g_objects; }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // All three interfaces are answered with the same pointer, which keeps COM's rule that
        // asking for IUnknown gives one fixed identity.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IMobileDevice) {
            *object = static_cast<IMobileDevice*>(this);
            // The reference handed out belongs to the caller, who must release it.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // Kept in a local because refs_ no longer exists once the object is deleted. The last
        // release can block: destroying the engine cancels the running operation and joins its
        // thread.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Zero says there is no type information, and the three calls below refuse, so clients must
    // call through the method table; late binding by name does not work.
    HRESULT GetTypeInfoCount(UINT* count) override { return Out(count, UINT{0}); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // The engine sets the result and clears this code under one lock, so a client that sees 0 here
    // can then read the result of the operation that just ended.
    HRESULT GetOperation(LONG* v) override {
        return Guarded([&] { return Out(v, c_.engine().Operation()); });
    }
    HRESULT GetPhase(LONG* v) override {
        return Guarded([&] { return Out(v, c_.engine().Phase()); });
    }
    HRESULT GetProgress(double* v) override {
        return Guarded([&] { return Out(v, c_.engine().Percent()); });
    }
    // While an operation runs this is still the result of the one before, so it means nothing
    // until GetOperation reads 0.
    HRESULT GetErrorCode(LONG* v) override {
        return Guarded([&] { return Out(v, c_.engine().Result()); });
    }
    HRESULT SetOption(BSTR name, VARIANT value) override {
        return Guarded([&] { return c_.SetOption(Narrow(name), value); });
    }
    HRESULT GetOption(BSTR name, VARIANT* value) override {
        return Guarded([&] { return c_.GetOption(Narrow(name), value); });
    }

    HRESULT DetectDevices(LONG mask) override {
        return Guarded([&] { return c_.DetectDevices(mask); });
    }
    HRESULT RemoveDevices() override {
        return Guarded([&] { return c_.RemoveDevices(); });
    }
    HRESULT Connect(LONG mode) override {
        return Guarded([&] { return c_.Connect(mode); });
    }
    HRESULT CancelConnect() override {
        // The comma drops whatever the call returns and answers S_OK, even when there was nothing
        // to cancel.
        return Guarded([&] { return c_.CancelConnect(), S_OK; });
    }
    HRESULT Disconnect() override {
        return Guarded([&] { return c_.Disconnect(); });
    }
    HRESULT DetectServices() override {
        return Guarded([&] { return c_.DetectServices(); });
    }

    HRESULT GetDeviceCount(LONG* v) override {
        return Guarded([&] {
            // Counts the published views, so during a search it still gives the previous list's
            // count.
            return Out(v,
                       c_.Read([](const State& s) { return static_cast<LONG>(s.views.size()); }));
        });
    }
    HRESULT GetCurrentDevice(LONG* v) override {
        // Reads -1 when there is no current device, with S_OK.
        return Guarded([&] { return Out(v, c_.Read([](const State& s) { return s.current; })); });
    }
    HRESULT SelectDevice(LONG index) override {
        return Guarded([&] { return c_.SelectDevice(index) ? S_OK : E_INVALIDARG; });
    }
    HRESULT GetDeviceName(BSTR* v) override {
        // Before a :: the language looks up only types and namespaces, so Identity::name means the
        // struct even though a member function here has the same name.
        return Guarded([&] { return Identity(v, &Identity::name); });
    }
    HRESULT GetConnectionType(LONG* v) override {
        return Guarded([&] { return Identity(v, &Identity::connection); });
    }
    HRESULT GetCategory(LONG* v) override {
        return Guarded([&] { return Identity(v, &Identity::category); });
    }
    HRESULT GetServices(SHORT* v) override {
        // Taken from the view, which detection fills from Device::Services(), not from the
        // services field inside the identity.
        return Guarded([&] { return View(v, [](const DeviceView& d) { return d.services; }); });
    }
    HRESULT GetManufacturer(BSTR* v) override {
        return Guarded([&] { return Identity(v, &Identity::manufacturer); });
    }
    HRESULT GetSerialNumber(BSTR* v) override {
        return Guarded([&] { return Identity(v, &Identity::serial); });
    }
    HRESULT GetModel(LONG* v) override {
        return Guarded([&] { return Identity(v, &Identity::model); });
    }
    HRESULT GetFirmware(BSTR* v) override {
        return Guarded([&] { return Identity(v, &Identity::firmware); });
    }

    HRESULT GetMemoryCount(LONG* v) override {
        return Guarded([&] {
            return View(v,
                        [](const DeviceView& d) { return static_cast<LONG>(d.memories.size()); });
        });
    }
    // Holds a place in the interface's method table. Clients reach methods by position, so
    // removing this or another slot would shift every method after it.
    HRESULT Slot30() override { return E_NOTIMPL; }
    HRESULT SelectMemory(LONG index) override {
        return Guarded([&] { return c_.SelectMemory(index) ? S_OK : E_INVALIDARG; });
    }
    HRESULT GetMemoryName(BSTR* v) override {
        return Guarded([&] { return MemoryField(v, [](const Memory& m) { return m.name; }); });
    }
    HRESULT GetMemoryUsed(LONG* v) override {
        return Guarded([&] {
            // Even counts in kilobytes can pass the limit: 3 TB is 3,221,225,472 KB and reads as
            // 2147483647.
            return MemoryField(v, [](const Memory& m) { return Clamp32(m.usedKilobytes); });
        });
    }
    HRESULT GetMemoryFree(LONG* v) override {
        return Guarded([&] {
            return MemoryField(v, [](const Memory& m) { return Clamp32(m.freeKilobytes); });
        });
    }
    HRESULT IsConnected(VARIANT_BOOL* v) override {
        return Guarded([&] { return Out(v, static_cast<VARIANT_BOOL>(c_.IsConnected() ? 1 : 0)); });
    }
    HRESULT Slot36() override { return E_NOTIMPL; }

    // The unnamed LONG has no effect here; only the last argument reaches the component.
    HRESULT SendFile(BSTR path, BSTR name, LONG, LONG mode) override {
        return Guarded([&] { return c_.SendFile(Narrow(path), Narrow(name), mode); });
    }
    HRESULT CancelTransfer() override {
        return Guarded([&] { return c_.CancelTransfer(), S_OK; });
    }
    // The final LONG is likewise ignored; direction alone decides which way the file goes.
    HRESULT TransferFile(BSTR source, BSTR destination, LONG direction, LONG) override {
        return Guarded(
            [&] { return c_.TransferFile(Narrow(source), Narrow(destination), direction); });
    }
    HRESULT DeleteItem(LONG row) override {
        return Guarded([&] { return c_.DeleteItem(row); });
    }
    HRESULT RenameItem(LONG row, BSTR name) override {
        return Guarded([&] { return c_.RenameItem(row, Narrow(name)); });
    }
    HRESULT CreateFolder(BSTR name) override {
        return Guarded([&] { return c_.CreateFolder(Narrow(name)); });
    }
    HRESULT Refresh() override {
        return Guarded([&] { return c_.Refresh(); });
    }
    HRESULT GoToRoot() override {
        return Guarded([&] { return c_.GoToRoot(); });
    }
    HRESULT FirstItem() override {
        return Guarded([&] { return c_.FirstItem(); });
    }
    HRESULT Slot46() override { return E_NOTIMPL; }
    HRESULT NextItem() override {
        return Guarded([&] { return c_.NextItem(); });
    }
    HRESULT Slot48() override { return E_NOTIMPL; }
    HRESULT GoDown(LONG row) override {
        return Guarded([&] { return c_.GoDown(row); });
    }
    HRESULT GoUp() override {
        return Guarded([&] { return c_.GoUp(); });
    }

    HRESULT GetItemIndex(LONG* v) override {
        return Guarded([&] {
            // Answers even when there is no device or the level is empty, so an index from here
            // does not prove that an item exists.
            return Out(v, c_.Read([](const State& s) { return static_cast<LONG>(s.cursor); }));
        });
    }
    HRESULT GetItemName(BSTR* v) override {
        // The name for display, where invalid bytes are already replaced. It may differ from the
        // raw name that operations on the storage use.
        return Guarded([&] { return ItemField(v, [](const Item& i) { return i.displayName; }); });
    }
    HRESULT GetItemType(SHORT* v) override {
        return Guarded([&] { return ItemField(v, [](const Item& i) { return i.type; }); });
    }
    HRESULT GetItemSize(LONG* v) override {
        return Guarded([&] { return ItemField(v, [](const Item& i) { return Clamp32(i.size); }); });
    }
    HRESULT GetItemAccess(BSTR* v) override {
        return Guarded([&] {
            return ItemField(v, [](const Item& i) {
                // Made a std::string so that Store picks the overload that widens it.
                return std::string(i.writable ? "Read/Write" : "Read only");
            });
        });
    }
    HRESULT Slot56() override { return E_NOTIMPL; }
    HRESULT GetItemDate(DATE* v) override {
        return Guarded([&] { return ItemField(v, [](const Item& i) { return i.modified; }); });
    }
    HRESULT GetItemMemoryType(BSTR* v) override {
        return Guarded([&] { return ItemField(v, [](const Item& i) { return i.memoryType; }); });
    }
    HRESULT Slot59() override { return E_NOTIMPL; }
    HRESULT GetItemPath(BSTR* v) override {
        // An item with no file of its own (an iPod's image) answers no string
        // at all: that, not an empty one, is how a client tells it apart.
        return Guarded([&] {
            const HRESULT hr = ItemField(v, [](const Item& i) { return i.path; });
            // S_OK is tested first because with any other result *v may not have been written, or
            // v itself may be null.
            if (hr == S_OK && SysStringLen(*v) == 0) {
                // The empty string was allocated by Store and would leak if the pointer were just
                // cleared. The call still returns S_OK, so clients must test the pointer.
                SysFreeString(*v);
                *v = nullptr;
            }
            return hr;
        });
    }

    HRESULT OpenFile(BSTR name, LONG mode, LONG size) override {
        return Guarded([&] { return c_.OpenFile(Narrow(name), mode, size); });
    }
    HRESULT ReadBlock() override {
        return Guarded([&] { return c_.ReadBlock(); });
    }
    HRESULT WriteBlock(SAFEARRAY** block) override {
        return Guarded([&] {
            // A SAFEARRAY** can be null at either level, and both are refused before the lock
            // looks at the array.
            if (block == nullptr || *block == nullptr) return E_POINTER;
            com::SafeArrayLock lock(*block);
            if (!lock.ok()) return E_INVALIDARG;
            // Copied while the lock is held: the device writes on the worker thread, when the
            // caller may already have freed or reused the array.
            return c_.WriteBlock(std::vector<BYTE>(lock.data(), lock.data() + lock.size()));
        });
    }
    HRESULT CloseFile() override {
        return Guarded([&] { return c_.CloseFile(); });
    }
    HRESULT GetBlock(SAFEARRAY** block) override {
        return Guarded([&] {
            // The out-pointer is cleared next, so a caller who gets S_FALSE holds null and has
            // nothing to free.
            if (block == nullptr) return E_POINTER;
            *block = nullptr;
            // Change, not Read, because taking the block also clears its flag; both happen under
            // one lock, so two callers cannot take the same block.
            return c_.Change([&](State& s) {
                // No block is waiting: none has been read yet, or the last one was already taken.
                // S_FALSE lets a client poll without treating this as an error.
                if (!s.blockReady) return S_FALSE;
                s.blockReady = false;
                *block = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(s.block.size()));
                if (*block == nullptr) return E_OUTOFMEMORY;
                std::copy(s.block.begin(), s.block.end(), static_cast<BYTE*>((*block)->pvData));
                return S_OK;
            });
        });
    }
    HRESULT GetFileState(LONG* v) override {
        return Guarded([&] { return View(v, [](const DeviceView& d) { return d.fileState; }); });
    }
    HRESULT RecreateDatabase() override {
        return Guarded([&] { return c_.RecreateDatabase(); });
    }

    // Shared by all objects and atomic, since clients may create and release them on different
    // threads.
    static std::atomic<long> g_objects;

  private:
    // Answers from the current device's view; with no current device the
    // out-parameter keeps what the caller put there.
    template <typename T, typename F>
    HRESULT View(T* out, F read) {
        // Checked before the state is read, so a null pointer gives E_POINTER even when there is
        // no device.
        if (out == nullptr) return E_POINTER;
        return c_.Read([&](const State& s) {
            // S_FALSE counts as success in COM, so a client that tests only for failure would take
            // its own old value for an answer.
            if (s.current < 0) return S_FALSE;
            return Store(out, read(s.views[s.current]));
        });
    }
    template <typename T, typename Field>
    HRESULT Identity(T* out, Field tessaro::Identity::*field) {
        // The member pointer carries the field's type, so a string field goes with a BSTR and a
        // number with a LONG or SHORT through the same code.
        return View(out, [field](const DeviceView& d) { return d.identity.*field; });
    }
    template <typename T, typename F>
    HRESULT MemoryField(T* out, F read) {
        if (out == nullptr) return E_POINTER;
        return c_.Read([&](const State& s) {
            // The device test must come first, as -1 would index outside the views. A device whose
            // memories are not known yet has memory 0 and size 0, and 0 >= 0 gives S_FALSE.
            if (s.current < 0 || s.memory >= static_cast<LONG>(s.views[s.current].memories.size()))
                return S_FALSE;
            return Store(out, read(s.views[s.current].memories[s.memory]));
        });
    }
    template <typename T, typename F>
    HRESULT ItemField(T* out, F read) {
        if (out == nullptr) return E_POINTER;
        return c_.Read([&](const State& s) {
            if (s.current < 0) return S_FALSE;
            // A reference is enough because the lock is held until the value has been stored.
            const auto& items = *s.views[s.current].items;
            // With three items the cursor may be 0 to 2; at 3, or at 0 in an empty folder, there
            // is no current item.
            if (s.cursor >= items.size()) return S_FALSE;
            return Store(out, read(items[s.cursor]));
        });
    }
    template <typename T, typename V>
    static HRESULT Store(T* out, const V& value) {
        // A BSTR must be allocated and can fail, while a plain value is only converted. Callers
        // have already checked out for null, which the second branch relies on.
        if constexpr (std::is_same_v<T, BSTR>) {
            // The value's type picks the overload: UTF-16 text is copied as it is, a std::string
            // is widened first.
            return Out(out, value);
        } else {
            *out = static_cast<T>(value);
            return S_OK;
        }
    }

    // Starts at 1, the reference CreateMobileDevice holds until it has asked for the interface.
    std::atomic<ULONG> refs_{1};
    Component c_;
};

std::atomic<long> MobileDeviceObject::g_objects{0};
}  // namespace

HRESULT CreateMobileDevice(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The object owns a worker thread, which may fail to start as well.
    return Guarded([&] {
        auto device = std::make_unique<MobileDeviceObject>();
        // On success this raises the count from 1 to 2, and the release below brings it back to 1,
        // the caller's. For an unknown interface the count stays at 1, so the same release deletes
        // the object.
        const HRESULT hr = device->QueryInterface(riid, object);
        // The unique_ptr gives up the object first; otherwise it would delete it a second time, or
        // while the caller still holds it.
        device.release()->Release();
        return hr;
    });
}

long LiveMobileDevices() {
    // Objects are counted, not references: one object held by three clients counts as 1 until the
    // last of them lets go.
    return MobileDeviceObject::g_objects.load();
}
}  // namespace tessaro

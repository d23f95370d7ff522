/*
 * Stands a proxy between the program and the component and turns the calls that pass into text for
 * the trace. StandInFront is the way in: after a creation it swaps the object the caller was given
 * for a TracedDevice that owns it. The device methods hand Traced two lambdas, one that makes the
 * real call and one that words its arguments and answer; Traced times the first and passes the
 * second on to Folding. Folding is the state the calls share: values read and transfers begun are
 * reported to it before the call they belong to is handed over. With no current trace, calls still
 * reach the component.
 */
#include "component/TracedDevice.h"

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <new>

#include "component/Folding.h"
#include "component/TraceText.h"
#include "platform/com/Bstr.h"
#include "platform/win/Text.h"

namespace calltrace {
namespace {
// Ends the recursion of the template below. It has to be declared first: a call with no arguments
// has no type to be found by, so only a declaration already seen counts.
std::string Args() {
    return {};
}
template <typename... More>
std::string Args(const char* name, const std::string& value, More&&... more) {
    // The tail is built first, and the comma is added only when the tail holds something. Every
    // pair yields at least its equals sign, so an empty tail means that no pairs are left. The
    // pairs row, 3 and mode, 1 give "row=3, mode=1".
    std::string rest = Args(std::forward<More>(more)...);
    return std::string(name) + "=" + value + (rest.empty() ? "" : ", " + rest);
}

// Reads through the caller's pointer, so it tells the call's answer only when it runs after the
// call. DATE is a double and takes the first branch; SHORT, LONG and VARIANT_BOOL are written as
// whole numbers, so VARIANT_TRUE reads -1.
template <typename T>
std::string Out(const char* name, const T* value) {
    if (value == nullptr) return std::string(name) + "=<no pointer>";
    if constexpr (std::is_same_v<T, double>) {
        // Seventeen significant digits tell any two doubles apart, so even the smallest step in
        // the progress shows: 0.1 is written 0.10000000000000001. The longest such text has 24
        // characters and fits with its terminator.
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *value);
        return std::string(name) + "=" + text;
    } else {
        return std::string(name) + "=" + std::to_string(*value);
    }
}
// Keeps two cases apart: a caller that gave no place for the answer, and a place that holds a null
// string, which Quoted words.
std::string OutText(const char* name, const BSTR* value) {
    if (value == nullptr) return std::string(name) + "=<no pointer>";
    return std::string(name) + "=" + Quoted(*value);
}

// Reads the bounds of the first dimension only, so what a block contains stays out of the trace
// line. A null array and one whose bounds cannot be had each get a text of their own instead of a
// size.
std::string Bytes(SAFEARRAY* array) {
    if (array == nullptr) return "null";
    LONG upper = -1, lower = 0;
    if (SafeArrayGetUBound(array, 1, &upper) != S_OK ||
        SafeArrayGetLBound(array, 1, &lower) != S_OK)
        return "an array";
    // Both bounds are inclusive, hence the 1: bounds 0 and 511 give 512, and an empty array with
    // bounds 0 and -1 gives 0. The widening comes before the subtraction because the distance
    // between two LONG values may not fit a LONG.
    return std::to_string(static_cast<int64_t>(upper) - lower + 1) + " bytes";
}

// Gives every traced call the same shape. GetModel answering 3 reads "GetModel() = S_OK ->
// model=3"; without outs the arrow is left out too.
std::string Body(const char* name, const std::string& args, HRESULT hr,
                 const std::string& outs = {}) {
    std::string body = std::string(name) + "(" + args + ") = " + HresultText(hr);
    if (!outs.empty()) body += " -> " + outs;
    return body;
}

// Yields nothing, not 0, when there is no size to tell: a null path, one that stat cannot reach,
// or something other than a regular file, such as a folder. An empty file does yield 0, so the two
// stay distinct.
std::optional<uint64_t> LocalSize(BSTR path) {
    if (path == nullptr) return std::nullopt;
    struct stat st {};
    const std::string narrow = win::Narrow({path, SysStringLen(path)});
    if (::stat(narrow.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

// A null BSTR becomes an empty string, so callers need no check of their own. The length comes
// from the BSTR, not from a search for a terminator.
std::string Narrow(BSTR text) {
    return text ? win::Narrow({text, SysStringLen(text)}) : std::string();
}

// The values of TransferFile's direction that are told apart here: with 1 the source is looked up
// as a local file, with 2 the destination is noted as the local path.
constexpr LONG kToDevice = 1;
constexpr LONG kFromDevice = 2;

// Owns two references to the one component, taken over in the constructor without an AddRef and
// given back together when its own count reaches zero. The program's AddRef and Release therefore
// count on this object and do not reach the component one by one.
class TracedDevice final : public IMobileDevice {
  public:
    TracedDevice(IUnknown* unknown, IMobileDevice* device)
        : unknown_(unknown), device_(device), folding_([this] { return LastFailure(); }) {}

    // The component decides whether an interface is supported. For the three interfaces this
    // object can stand for, the reference the component just added is released and one on this
    // object is handed out instead, so later calls stay in the trace and IUnknown keeps one
    // identity. Any other interface comes back as the component's own pointer, and calls through
    // it are not seen here.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        const HRESULT hr = unknown_->QueryInterface(riid, object);
        if (SUCCEEDED(hr) && *object != nullptr &&
            (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IMobileDevice)) {
            // The component's answer stands, the object is this one.
            static_cast<IUnknown*>(*object)->Release();
            *object = static_cast<IMobileDevice*>(this);
            AddRef();
        }
        return hr;
    }
    ULONG AddRef() override { return ++refs_; }
    // The count is taken into a local because the object may be gone by the time it is returned.
    // The order inside matters: Folding can ask LastFailure, which calls device_, so what it holds
    // is flushed before the references go, and the closing note comes after the flushed lines.
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            if (Trace* trace = Current()) {
                folding_.Flush(*trace, "the component was let go");
                trace->Add(LineKind::Note, false, trace->NowMs(), "component released");
            }
            device_->Release();
            unknown_->Release();
            // The temporary takes ownership and is destroyed at the end of this statement, which
            // deletes the object. No member may be touched after it.
            std::unique_ptr<TracedDevice>{this};  // the last reference went
        }
        return left;
    }

    // These four go straight to the component and leave no line. A method called by way of Invoke
    // runs inside the component, so it does not pass through the traced methods below either.
    HRESULT GetTypeInfoCount(UINT* count) override { return device_->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return device_->GetTypeInfo(index, locale, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                          DISPID* ids) override {
        return device_->GetIDsOfNames(riid, names, count, locale, ids);
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        return device_->Invoke(member, riid, locale, flags, params, result, exception, argError);
    }

    // The value read is reported to Folding inside the first lambda, because Traced runs that
    // lambda before it hands the call over: Folding then knows the new operation when it judges
    // the call. A null pointer is reported as 0. GetPhase, GetProgress, GetErrorCode and
    // GetItemIndex follow the same pattern.
    HRESULT GetOperation(LONG* operation) override {
        return Traced(
            "GetOperation", CallKind::Poll,
            [&] {
                const HRESULT hr = device_->GetOperation(operation);
                folding_.OperationRead(operation ? *operation : 0);
                return hr;
            },
            [&](HRESULT hr) { return Body("GetOperation", {}, hr, Out("operation", operation)); });
    }
    HRESULT GetPhase(LONG* phase) override {
        return Traced(
            "GetPhase", CallKind::Poll,
            [&] {
                const HRESULT hr = device_->GetPhase(phase);
                folding_.PhaseRead(phase ? *phase : 0);
                return hr;
            },
            [&](HRESULT hr) { return Body("GetPhase", {}, hr, Out("phase", phase)); });
    }
    HRESULT GetProgress(double* percent) override {
        return Traced(
            "GetProgress", CallKind::Poll,
            [&] {
                const HRESULT hr = device_->GetProgress(percent);
                folding_.ProgressRead(percent ? *percent : 0);
                return hr;
            },
            [&](HRESULT hr) { return Body("GetProgress", {}, hr, Out("percent", percent)); });
    }
    HRESULT GetErrorCode(LONG* code) override {
        return Traced(
            "GetErrorCode", CallKind::Result,
            [&] {
                const HRESULT hr = device_->GetErrorCode(code);
                folding_.ResultRead(code ? *code : 0);
                return hr;
            },
            [&](HRESULT hr) {
                // With a place for the answer, the code is written together with its message, as
                // in 28 "Device memory is full."; with none, Out is used only for its wording of
                // the missing pointer.
                return Body("GetErrorCode", {}, hr,
                            code ? "code=" + ResultText(*code) : Out("code", code));
            });
    }
    // The arguments are worded in the second lambda, so only after the component has returned and
    // only if a trace is current. Op differs: its argument text is ready before the call.
    HRESULT SetOption(BSTR name, VARIANT value) override {
        return Traced(
            "SetOption", CallKind::Accessor, [&] { return device_->SetOption(name, value); },
            [&](HRESULT hr) {
                return Body("SetOption", Args("name", Quoted(name), "value", VariantText(value)),
                            hr);
            });
    }
    HRESULT GetOption(BSTR name, VARIANT* value) override {
        return Traced(
            "GetOption", CallKind::Accessor, [&] { return device_->GetOption(name, value); },
            [&](HRESULT hr) {
                return Body("GetOption", Args("name", Quoted(name)), hr,
                            value ? "value=" + VariantText(*value) : "value=<no pointer>");
            });
    }

    HRESULT DetectDevices(LONG mask) override {
        return Op(
            "DetectDevices", [&] { return device_->DetectDevices(mask); },
            Args("mask", std::to_string(mask)));
    }
    HRESULT RemoveDevices() override {
        return Op("RemoveDevices", [&] { return device_->RemoveDevices(); }, {});
    }
    HRESULT Connect(LONG mode) override {
        return Op(
            "Connect", [&] { return device_->Connect(mode); }, Args("mode", std::to_string(mode)));
    }
    // Marked Stop rather than Operation, as is CancelTransfer, so Folding can tell a call that
    // ends something from one that begins it.
    HRESULT CancelConnect() override {
        return Plain("CancelConnect", CallKind::Stop, [&] { return device_->CancelConnect(); });
    }
    HRESULT Disconnect() override {
        return Op("Disconnect", [&] { return device_->Disconnect(); }, {});
    }
    HRESULT DetectServices() override {
        return Op("DetectServices", [&] { return device_->DetectServices(); }, {});
    }
    HRESULT GetDeviceCount(LONG* count) override {
        return Get("GetDeviceCount", "count", count,
                   [&] { return device_->GetDeviceCount(count); });
    }
    HRESULT GetCurrentDevice(LONG* index) override {
        return Get("GetCurrentDevice", "index", index,
                   [&] { return device_->GetCurrentDevice(index); });
    }
    HRESULT SelectDevice(LONG index) override {
        return Traced(
            "SelectDevice", CallKind::Accessor, [&] { return device_->SelectDevice(index); },
            [&](HRESULT hr) {
                return Body("SelectDevice", Args("index", std::to_string(index)), hr);
            });
    }
    HRESULT GetDeviceName(BSTR* name) override {
        return GetText("GetDeviceName", "name", name, [&] { return device_->GetDeviceName(name); });
    }
    HRESULT GetConnectionType(LONG* type) override {
        return Get("GetConnectionType", "type", type,
                   [&] { return device_->GetConnectionType(type); });
    }
    HRESULT GetCategory(LONG* category) override {
        return Get("GetCategory", "category", category,
                   [&] { return device_->GetCategory(category); });
    }
    HRESULT GetServices(SHORT* services) override {
        return Get("GetServices", "services", services,
                   [&] { return device_->GetServices(services); });
    }
    HRESULT GetManufacturer(BSTR* manufacturer) override {
        return GetText("GetManufacturer", "manufacturer", manufacturer,
                       [&] { return device_->GetManufacturer(manufacturer); });
    }
    HRESULT GetSerialNumber(BSTR* serial) override {
        return GetText("GetSerialNumber", "serial", serial,
                       [&] { return device_->GetSerialNumber(serial); });
    }
    HRESULT GetModel(LONG* model) override {
        return Get("GetModel", "model", model, [&] { return device_->GetModel(model); });
    }

    HRESULT GetMemoryCount(LONG* count) override {
        return Get("GetMemoryCount", "count", count,
                   [&] { return device_->GetMemoryCount(count); });
    }
    HRESULT Slot30() override {
        return Plain("Slot30", CallKind::Accessor, [&] { return device_->Slot30(); });
    }
    HRESULT SelectMemory(LONG index) override {
        return Traced(
            "SelectMemory", CallKind::Accessor, [&] { return device_->SelectMemory(index); },
            [&](HRESULT hr) {
                return Body("SelectMemory", Args("index", std::to_string(index)), hr);
            });
    }
    HRESULT GetMemoryName(BSTR* name) override {
        return GetText("GetMemoryName", "name", name, [&] { return device_->GetMemoryName(name); });
    }
    HRESULT GetMemoryUsed(LONG* kilobytes) override {
        return Get("GetMemoryUsed", "kilobytes", kilobytes,
                   [&] { return device_->GetMemoryUsed(kilobytes); });
    }
    HRESULT GetMemoryFree(LONG* kilobytes) override {
        return Get("GetMemoryFree", "kilobytes", kilobytes,
                   [&] { return device_->GetMemoryFree(kilobytes); });
    }
    HRESULT IsConnected(VARIANT_BOOL* connected) override {
        return Get("IsConnected", "connected", connected,
                   [&] { return device_->IsConnected(connected); });
    }
    HRESULT Slot36() override {
        return Plain("Slot36", CallKind::Accessor, [&] { return device_->Slot36(); });
    }

    HRESULT SendFile(BSTR path, BSTR name, LONG reserved, LONG mode) override {
        // Told to Folding before the call, so the size is known when the first poll of this
        // transfer arrives. If the path is no readable regular file, the transfer starts without a
        // size.
        folding_.TransferStarts(LocalSize(path));
        return Op(
            "SendFile", [&] { return device_->SendFile(path, name, reserved, mode); },
            Args("path", Quoted(path), "name", Quoted(name), "reserved", std::to_string(reserved),
                 "mode", std::to_string(mode)));
    }
    HRESULT CancelTransfer() override {
        return Plain("CancelTransfer", CallKind::Stop, [&] { return device_->CancelTransfer(); });
    }
    HRESULT TransferFile(BSTR source, BSTR destination, LONG direction, LONG reserved) override {
        // Only the local side can be measured. To the device, the source already exists and its
        // size is taken now; from the device, the size is not known yet, so Folding gets the local
        // destination path instead. With any other direction no transfer is announced, but the
        // call is still forwarded and written.
        if (direction == kToDevice)
            folding_.TransferStarts(LocalSize(source));
        else if (direction == kFromDevice)
            folding_.TransferStarts(std::nullopt, Narrow(destination));
        return Op(
            "TransferFile",
            [&] { return device_->TransferFile(source, destination, direction, reserved); },
            Args("source", Quoted(source), "destination", Quoted(destination), "direction",
                 std::to_string(direction), "reserved", std::to_string(reserved)));
    }

    HRESULT DeleteItem(LONG row) override {
        return Op(
            "DeleteItem", [&] { return device_->DeleteItem(row); },
            Args("row", std::to_string(row)));
    }
    HRESULT RenameItem(LONG row, BSTR name) override {
        return Op(
            "RenameItem", [&] { return device_->RenameItem(row, name); },
            Args("row", std::to_string(row), "name", Quoted(name)));
    }
    HRESULT CreateFolder(BSTR name) override {
        return Op(
            "CreateFolder", [&] { return device_->CreateFolder(name); },
            Args("name", Quoted(name)));
    }
    HRESULT Refresh() override {
        return Op("Refresh", [&] { return device_->Refresh(); }, {});
    }
    HRESULT GoToRoot() override {
        return Op("GoToRoot", [&] { return device_->GoToRoot(); }, {});
    }
    HRESULT FirstItem() override {
        return Plain("FirstItem", CallKind::Listing, [&] { return device_->FirstItem(); });
    }
    HRESULT Slot46() override {
        return Plain("Slot46", CallKind::Accessor, [&] { return device_->Slot46(); });
    }
    HRESULT NextItem() override {
        return Plain("NextItem", CallKind::Listing, [&] { return device_->NextItem(); });
    }
    HRESULT Slot48() override {
        return Plain("Slot48", CallKind::Accessor, [&] { return device_->Slot48(); });
    }
    HRESULT GoDown(LONG row) override {
        return Op(
            "GoDown", [&] { return device_->GoDown(row); }, Args("row", std::to_string(row)));
    }
    HRESULT GoUp() override {
        return Op("GoUp", [&] { return device_->GoUp(); }, {});
    }
    HRESULT GetItemIndex(LONG* index) override {
        return Traced(
            "GetItemIndex", CallKind::Accessor,
            [&] {
                const HRESULT hr = device_->GetItemIndex(index);
                folding_.IndexRead(index ? *index : 0);
                return hr;
            },
            [&](HRESULT hr) { return Body("GetItemIndex", {}, hr, Out("index", index)); });
    }
    HRESULT GetItemName(BSTR* name) override {
        return GetText("GetItemName", "name", name, [&] { return device_->GetItemName(name); });
    }
    HRESULT GetItemType(SHORT* type) override {
        return Get("GetItemType", "type", type, [&] { return device_->GetItemType(type); });
    }
    HRESULT GetItemSize(LONG* size) override {
        return Get("GetItemSize", "size", size, [&] { return device_->GetItemSize(size); });
    }
    HRESULT GetItemAccess(BSTR* access) override {
        return GetText("GetItemAccess", "access", access,
                       [&] { return device_->GetItemAccess(access); });
    }
    HRESULT Slot56() override {
        return Plain("Slot56", CallKind::Accessor, [&] { return device_->Slot56(); });
    }
    HRESULT GetItemDate(DATE* date) override {
        return Get("GetItemDate", "date", date, [&] { return device_->GetItemDate(date); });
    }
    HRESULT GetItemMemoryType(BSTR* memoryType) override {
        return GetText("GetItemMemoryType", "memoryType", memoryType,
                       [&] { return device_->GetItemMemoryType(memoryType); });
    }
    HRESULT Slot59() override {
        return Plain("Slot59", CallKind::Accessor, [&] { return device_->Slot59(); });
    }
    HRESULT GetItemPath(BSTR* path) override {
        return GetText("GetItemPath", "path", path, [&] { return device_->GetItemPath(path); });
    }

    HRESULT OpenFile(BSTR name, LONG mode, LONG size) override {
        return Op(
            "OpenFile", [&] { return device_->OpenFile(name, mode, size); },
            Args("name", Quoted(name), "mode", std::to_string(mode), "size", std::to_string(size)));
    }
    HRESULT ReadBlock() override {
        return Op("ReadBlock", [&] { return device_->ReadBlock(); }, {});
    }
    HRESULT WriteBlock(SAFEARRAY** block) override {
        // A block to be written counts as a transfer of its own size: bounds 0 and 511 announce
        // 512 bytes. An empty array has its upper bound below its lower one and announces nothing,
        // and neither does a missing one. The call itself is forwarded in every case.
        if (block != nullptr && *block != nullptr) {
            LONG upper = -1, lower = 0;
            if (SafeArrayGetUBound(*block, 1, &upper) == S_OK &&
                SafeArrayGetLBound(*block, 1, &lower) == S_OK && upper >= lower)
                folding_.TransferStarts(static_cast<uint64_t>(upper - lower + 1));
        }
        return Op(
            "WriteBlock", [&] { return device_->WriteBlock(block); },
            Args("block", block ? Bytes(*block) : "<no pointer>"));
    }
    HRESULT CloseFile() override {
        return Op("CloseFile", [&] { return device_->CloseFile(); }, {});
    }
    HRESULT GetBlock(SAFEARRAY** block) override {
        return Traced(
            "GetBlock", CallKind::Accessor,
            [&] {
                const HRESULT hr = device_->GetBlock(block);
                // The array is there only once the component has answered, so its size is taken
                // after the call, where WriteBlock takes it before. The pointer is tested rather
                // than the HRESULT, and an empty block is not reported.
                if (block != nullptr && *block != nullptr) {
                    LONG upper = -1, lower = 0;
                    if (SafeArrayGetUBound(*block, 1, &upper) == S_OK &&
                        SafeArrayGetLBound(*block, 1, &lower) == S_OK && upper >= lower)
                        folding_.BlockRead(static_cast<uint64_t>(upper - lower + 1));
                }
                return hr;
            },
            [&](HRESULT hr) {
                return Body("GetBlock", {}, hr,
                            "block=" + (block ? Bytes(*block) : "<no pointer>"));
            });
    }
    HRESULT GetFileState(LONG* state) override {
        return Get("GetFileState", "state", state, [&] { return device_->GetFileState(state); });
    }
    HRESULT GetFirmware(BSTR* firmware) override {
        return GetText("GetFirmware", "firmware", firmware,
                       [&] { return device_->GetFirmware(firmware); });
    }
    HRESULT RecreateDatabase() override {
        return Op("RecreateDatabase", [&] { return device_->RecreateDatabase(); }, {});
    }

  private:
    // The path of every traced call. The component's HRESULT goes back unchanged, whatever the
    // trace does with it. Without a current trace only the first lambda runs, and the wording in
    // the second is never built.
    template <typename Invoke, typename Describe>
    HRESULT Traced(const char* name, CallKind kind, Invoke&& invoke, Describe&& describe) {
        Trace* trace = Current();
        if (trace == nullptr) return invoke();
        // The clock is read right around the call, so neither the wording nor Folding's work
        // counts into its duration.
        const Clock::time_point start = Clock::now();
        const HRESULT hr = invoke();
        const Clock::time_point end = Clock::now();
        // The text is built only when this function is called, so a call that gets no line of its
        // own need not cost one. It refers to hr and to the caller's lambda, which live on the
        // stack: it may be run only until Traced returns and must not be kept.
        const std::function<std::string()> body = [&] { return describe(hr); };
        folding_.Called(*trace, {name, kind, hr, start, end, body});
        return hr;
    }
    // For calls that start something. The arguments arrive as finished text, so the line shows
    // them as they were before the component ran; that text is built even when no trace is
    // current.
    template <typename Invoke>
    HRESULT Op(const char* name, Invoke&& invoke, std::string args) {
        return Traced(name, CallKind::Operation, std::forward<Invoke>(invoke),
                      [&](HRESULT hr) { return Body(name, args, hr); });
    }
    template <typename Invoke>
    HRESULT Plain(const char* name, CallKind kind, Invoke&& invoke) {
        return Traced(name, kind, std::forward<Invoke>(invoke),
                      [&](HRESULT hr) { return Body(name, {}, hr); });
    }
    // For accessors with a single answer. The pointer is passed, not its value, because the value
    // is there only after the call; Out reads it when the line is worded. GetText does the same
    // for strings.
    template <typename T, typename Invoke>
    HRESULT Get(const char* name, const char* out, const T* value, Invoke&& invoke) {
        return Traced(name, CallKind::Accessor, std::forward<Invoke>(invoke),
                      [&](HRESULT hr) { return Body(name, {}, hr, Out(out, value)); });
    }
    template <typename Invoke>
    HRESULT GetText(const char* name, const char* out, const BSTR* value, Invoke&& invoke) {
        return Traced(name, CallKind::Accessor, std::forward<Invoke>(invoke),
                      [&](HRESULT hr) { return Body(name, {}, hr, OutText(out, value)); });
    }

    // Asked of the component itself, not through the trace: it is the
    // trace's question, not the program's. A component that does not know
    // the option answers nothing.
    std::string LastFailure() {
        VARIANT value;
        VariantInit(&value);
        const HRESULT hr = device_->GetOption(_bstr_t("LastFailure").get(), &value);
        std::string reason;
        // Anything but a plain S_OK with a string counts as no reason and leaves the result empty.
        // The text has to be copied before VariantClear, which frees the string the variant holds.
        if (hr == S_OK && value.vt == VT_BSTR) reason = Narrow(value.bstrVal);
        VariantClear(&value);
        return reason;
    }

    // The reference the creating caller was given, kept so that QueryInterface can be asked of the
    // original object.
    IUnknown* unknown_;
    // The reference StandInFront got from its own QueryInterface; all forwarded calls use it.
    IMobileDevice* device_;
    // Starts at 1 for the caller that receives the object. It is atomic so that counts from
    // several threads are not lost and only one Release sees zero.
    std::atomic<ULONG> refs_{1};
    // Its callback captures this, so the object has to stay at one address for its whole life.
    Folding folding_;
};
}  // namespace

// Works on the result of a creation that has already happened. The creation is noted even when it
// failed; the object is replaced only when it succeeded and answers to IMobileDevice. In all other
// cases the caller keeps exactly what it had.
void StandInFront(REFCLSID clsid, REFIID riid, HRESULT result, void** object) {
    Trace* trace = Current();
    if (trace == nullptr) return;
    const std::string what = clsid == CLSID_MobileDevice ? "MobileDevice" : com::ToString(clsid);
    trace->Add(LineKind::Note, Failed(result), trace->NowMs(),
               "CoCreateInstance(clsid=" + what + ", iid=" + com::ToString(riid) +
                   ") = " + HresultText(result));
    if (FAILED(result) || object == nullptr || *object == nullptr) return;
    auto* unknown = static_cast<IUnknown*>(*object);
    // The query adds a second reference. If a traced device is made, it takes over both this one
    // and the caller's.
    IMobileDevice* device = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IMobileDevice, reinterpret_cast<void**>(&device))) ||
        device == nullptr)
        return;
    std::unique_ptr<TracedDevice> traced;
    try {
        traced = std::make_unique<TracedDevice>(unknown, device);
    } catch (const std::bad_alloc&) {
        // Without memory for the traced device the program goes on with the component itself,
        // untraced. Only the reference added by the query is given back, since the other still
        // belongs to the caller.
        device->Release();
        return;
    }
    // The traced device holds the reference the caller was given; from here
    // its own count decides its life.
    *object = static_cast<IMobileDevice*>(traced.release());
}
}  // namespace calltrace

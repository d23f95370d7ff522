/*
 * Implements a COM device whose behaviour is read from one process-wide script. DllGetClassObject
 * hands out a class factory, the factory calls CreateDevice, and the resulting Device looks up its
 * answers in g_script at the time of each call. An operation method goes through Start, which
 * picks the scripted operation and rewinds the poll counter; GetOperation then steps through its
 * polls, and GetPhase and GetProgress report on the poll it last answered. When the script holds
 * levels, the item accessors and the moves between levels work on that table instead of the single
 * answers.
 */
#include "tests/support/FakeMobileDevice.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/win/Text.h"

namespace fake {
namespace {
Script g_script;

// The length comes from the BSTR itself, so embedded zeros do not cut the text short. A null
// string is logged as (null), which keeps it apart from an empty one.
std::string Narrow(BSTR text) {
    return text ? win::Narrow({text, SysStringLen(text)}) : "(null)";
}

// Gives the type along with the value, so a test can tell a VT_I4 1 from a VT_BOOL. Booleans print
// as their raw number: VARIANT_TRUE appears as "VT_BOOL -1".
std::string Describe(const VARIANT& v) {
    std::ostringstream out;
    switch (v.vt) {
        case VT_BOOL:
            out << "VT_BOOL " << v.boolVal;
            break;
        case VT_I4:
            out << "VT_I4 " << v.lVal;
            break;
        case VT_BSTR:
            out << "VT_BSTR " << Narrow(v.bstrVal);
            break;
        default:
            out << "vt " << v.vt;
            break;
    }
    return out.str();
}

bool IsPolling(const std::string& call) {
    return call == "GetOperation" || call == "GetPhase" || call == "GetProgress";
}

// Starts with one reference, held by its creator, and deletes itself when the last is released.
// The two interface bases have different addresses within the object, so QueryInterface must cast
// to the one asked for.
class Device final : public IMobileDevice, public IRunnableObject {
  public:
    Device() {
        // Counted down again in the destructor, so a test can see a leaked reference as a count
        // that stays above zero; created only grows.
        ++g_script.liveObjects;
        ++g_script.created;
    }
    ~Device() { --g_script.liveObjects; }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // IUnknown is answered through the IMobileDevice base each time, since COM compares these
        // pointers to tell whether two interfaces belong to one object.
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *object = static_cast<IMobileDevice*>(this);
        } else if (riid == IID_IMobileDevice) {
            // The out-pointer is already null here and no reference is added, so the caller gets
            // success with nothing to release.
            if (g_script.queryGivesNothing) return S_OK;
            *object = static_cast<IMobileDevice*>(this);
            // The reference is taken whatever queryResult holds, so an S_FALSE answer still hands
            // out an interface the caller must release.
            AddRef();
            return g_script.queryResult;
        } else if (riid == IID_IRunnableObject) {
            *object = static_cast<IRunnableObject*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch: not used through late binding.
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IRunnableObject
    HRESULT GetRunningClass(CLSID* clsid) override {
        *clsid = CLSID_MobileDevice;
        return S_OK;
    }
    HRESULT Run(void*) override { return Log("Run"), g_script.runResult; }
    BOOL IsRunning() override { return TRUE; }
    HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT SetContainedObject(BOOL) override { return S_OK; }

    // Polling.
    HRESULT GetOperation(LONG* operation) override {
        // Checked here as well as in Log, so that with logging off not even the string for the
        // call is built. The poll count below goes up either way.
        if (g_script.logging) Log("GetOperation");
        ++g_script.polls;
        // The counter advances before the action runs. An action that starts an operation resets
        // it to 0, and a later increment would spoil that.
        const int poll = poll_++;
        if (running_ != nullptr) {
            if (auto action = running_->actions.find(poll); action != running_->actions.end()) {
                // Remembered so that a switch made by the action shows as a changed pointer. In
                // that case the poll number taken above belongs to the old operation and must not
                // index the new one.
                const Operation* before = running_;
                action->second();
                if (running_ != before) {  // the action started another operation
                    return GetOperationOfNew(operation);
                }
            }
        }
        // Kept so that GetPhase and GetProgress describe the same poll as this answer; they do not
        // advance anything themselves.
        current_ = PollAt(poll);
        *operation = current_.operation;
        return S_OK;
    }
    HRESULT GetPhase(LONG* phase) override {
        return Log("GetPhase"), *phase = current_.phase, S_OK;
    }
    HRESULT GetProgress(double* p) override {
        return Log("GetProgress"), *p = current_.progress, S_OK;
    }
    // Start sets the result at once, so this answers the final code even while polls are still
    // left.
    HRESULT GetErrorCode(LONG* code) override { return Log("GetErrorCode"), *code = result_, S_OK; }
    HRESULT SetOption(BSTR name, VARIANT value) override {
        return Log("SetOption(" + Narrow(name) + ", " + Describe(value) + ")"), S_OK;
    }
    HRESULT GetOption(BSTR name, VARIANT* value) override {
        // Leaves the variant as VT_EMPTY, which is what a name without a scripted option gets.
        VariantInit(value);
        Log("GetOption(" + Narrow(name) + ")");
        if (auto it = g_script.options.find(Narrow(name)); it != g_script.options.end()) {
            value->vt = VT_BSTR;
            value->bstrVal = Allocate(it->second);
        }
        return S_OK;
    }

    // Operations.
    HRESULT DetectDevices(LONG mask) override { return Start("DetectDevices", mask); }
    HRESULT RemoveDevices() override { return Start("RemoveDevices"); }
    HRESULT Connect(LONG mode) override { return Start("Connect", mode); }
    HRESULT CancelConnect() override { return Log("CancelConnect"), S_OK; }
    HRESULT Disconnect() override { return Start("Disconnect"); }
    HRESULT DetectServices() override { return Start("DetectServices"); }
    HRESULT SendFile(BSTR path, BSTR name, LONG reserved, LONG mode) override {
        return Start("SendFile(" + Narrow(path) + ", " + Narrow(name) + ", " +
                     std::to_string(reserved) + ", " + std::to_string(mode) + ")");
    }
    HRESULT CancelTransfer() override { return Log("CancelTransfer"), S_OK; }
    HRESULT TransferFile(BSTR source, BSTR destination, LONG direction, LONG reserved) override {
        return Start("TransferFile(" + Narrow(source) + ", " + Narrow(destination) + ", " +
                     std::to_string(direction) + ", " + std::to_string(reserved) + ")");
    }
    HRESULT DeleteItem(LONG row) override { return Start("DeleteItem", row); }
    HRESULT RenameItem(LONG row, BSTR name) override {
        return Start("RenameItem(" + std::to_string(row) + ", " + Narrow(name) + ")");
    }
    HRESULT CreateFolder(BSTR name) override { return Start("CreateFolder(" + Narrow(name) + ")"); }
    HRESULT Refresh() override { return Start("Refresh"); }
    HRESULT GoToRoot() override {
        // A refused start leaves the position alone. Otherwise the move happens within this call,
        // not after the last poll, so the new level is visible while the operation still reports
        // itself as running.
        if (const HRESULT hr = Start("GoToRoot"); hr != S_OK) return hr;
        if (Browsing() && result_ == 0) Enter("/");
        return S_OK;
    }
    HRESULT FirstItem() override {
        if (const HRESULT hr = Start("FirstItem"); hr != S_OK) return hr;
        if (!Browsing()) return S_OK;
        g_script.cursor = 0;
        // A script entry for this name keeps its own result, even if that is 0. Without one, the
        // result depends on whether the level has items.
        if (!Scripted("FirstItem")) result_ = LevelItems().empty() ? kEmptyLevel : 0;
        return S_OK;
    }
    HRESULT NextItem() override {
        if (const HRESULT hr = Start("NextItem"); hr != S_OK) return hr;
        if (!Browsing()) return S_OK;
        const size_t count = LevelItems().size();
        // Stops on the last item: with three items the cursor goes 0, 1, 2 and then stays at 2,
        // still with result 0. On an empty level the test fails and the cursor does not move.
        if (g_script.cursor + 1 < count) ++g_script.cursor;
        if (!Scripted("NextItem")) result_ = count == 0 ? kEmptyLevel : 0;
        return S_OK;
    }
    HRESULT GoDown(LONG row) override {
        if (const HRESULT hr = Start("GoDown", row); hr != S_OK) return hr;
        const auto& items = LevelItems();
        // The row comes from the caller, so it is checked for a negative value before the cast to
        // size_t, which would make it huge.
        if (Browsing() && result_ == 0 && row >= 0 && static_cast<size_t>(row) < items.size()) {
            // The root already ends in a slash, so it is dropped: from "/" to "Music" gives
            // "/Music", and from "/Music" to "Live" gives "/Music/Live".
            const std::string below = g_script.level == "/" ? "" : g_script.level;
            Enter(below + "/" + win::Narrow(items[row].name));
        }
        return S_OK;
    }
    HRESULT GoUp() override {
        if (const HRESULT hr = Start("GoUp"); hr != S_OK) return hr;
        if (Browsing() && result_ == 0 && g_script.level != "/") {
            // For "/A/B" the last slash is at 2 and the parent is "/A". For "/A" it is at 0, where
            // the cut would leave an empty string, so the root is named outright.
            const size_t slash = g_script.level.find_last_of('/');
            Enter(slash == 0 ? "/" : g_script.level.substr(0, slash));
        }
        return S_OK;
    }
    HRESULT OpenFile(BSTR name, LONG mode, LONG size) override {
        return Start("OpenFile(" + Narrow(name) + ", " + std::to_string(mode) + ", " +
                     std::to_string(size) + ")");
    }
    HRESULT ReadBlock() override { return Start("ReadBlock"); }
    HRESULT WriteBlock(SAFEARRAY** block) override {
        // With no array this stays -1 and the log says 0 bytes. An array of three bytes has upper
        // bound 2 and logs 3 bytes.
        LONG upper = -1;
        if (block && *block) {
            SafeArrayGetUBound(*block, 1, &upper);
            const com::SafeArrayLock data(*block);
            // An array that cannot be locked is recorded as an empty entry, so written still gains
            // one entry for each array passed in.
            g_script.written.emplace_back(data.data(), data.data() + (data.ok() ? data.size() : 0));
        }
        return Start("WriteBlock(" + std::to_string(upper + 1) + " bytes)");
    }
    HRESULT CloseFile() override { return Start("CloseFile"); }
    HRESULT RecreateDatabase() override { return Start("RecreateDatabase"); }

    // Accessors.
    HRESULT GetDeviceCount(LONG* v) override {
        return Answer("GetDeviceCount", v, &Answers::deviceCount);
    }
    HRESULT GetCurrentDevice(LONG* v) override {
        return Answer("GetCurrentDevice", v, &Answers::currentDevice);
    }
    HRESULT SelectDevice(LONG index) override {
        return Log("SelectDevice(" + std::to_string(index) + ")"), S_OK;
    }
    HRESULT GetDeviceName(BSTR* v) override {
        return Text("GetDeviceName", v, &Answers::deviceName);
    }
    HRESULT GetConnectionType(LONG* v) override {
        return Answer("GetConnectionType", v, &Answers::connectionType);
    }
    HRESULT GetCategory(LONG* v) override { return Answer("GetCategory", v, &Answers::category); }
    HRESULT GetServices(SHORT* v) override { return Answer("GetServices", v, &Answers::services); }
    HRESULT GetManufacturer(BSTR* v) override {
        return Text("GetManufacturer", v, &Answers::manufacturer);
    }
    HRESULT GetSerialNumber(BSTR* v) override {
        return Text("GetSerialNumber", v, &Answers::serialNumber);
    }
    HRESULT GetModel(LONG* v) override { return Answer("GetModel", v, &Answers::model); }
    HRESULT GetMemoryCount(LONG* v) override {
        return Answer("GetMemoryCount", v, &Answers::memoryCount);
    }
    HRESULT Slot30() override { return E_NOTIMPL; }
    HRESULT SelectMemory(LONG index) override {
        return Log("SelectMemory(" + std::to_string(index) + ")"), S_OK;
    }
    HRESULT GetMemoryName(BSTR* v) override {
        return Text("GetMemoryName", v, &Answers::memoryName);
    }
    HRESULT GetMemoryUsed(LONG* v) override {
        return Answer("GetMemoryUsed", v, &Answers::memoryUsed);
    }
    HRESULT GetMemoryFree(LONG* v) override {
        return Answer("GetMemoryFree", v, &Answers::memoryFree);
    }
    HRESULT IsConnected(VARIANT_BOOL* v) override {
        return Answer("IsConnected", v, &Answers::connected);
    }
    HRESULT Slot36() override { return E_NOTIMPL; }
    HRESULT Slot46() override { return E_NOTIMPL; }
    HRESULT Slot48() override { return E_NOTIMPL; }
    HRESULT GetItemIndex(LONG* v) override {
        if (!Browsing()) return Answer("GetItemIndex", v, &Answers::itemIndex);
        Log("GetItemIndex");
        *v = g_script.itemIndexBase + static_cast<LONG>(g_script.cursor);
        return S_OK;
    }
    HRESULT GetItemName(BSTR* v) override {
        return ItemText("GetItemName", v, &Answers::itemName, &Item::name);
    }
    HRESULT GetItemType(SHORT* v) override {
        return ItemAnswer("GetItemType", v, &Answers::itemType, &Item::type);
    }
    HRESULT GetItemSize(LONG* v) override {
        return ItemAnswer("GetItemSize", v, &Answers::itemSize, &Item::size);
    }
    HRESULT GetItemAccess(BSTR* v) override {
        return ItemText("GetItemAccess", v, &Answers::itemAccess, &Item::access);
    }
    HRESULT Slot56() override { return E_NOTIMPL; }
    HRESULT GetItemDate(DATE* v) override {
        return ItemAnswer("GetItemDate", v, &Answers::itemDate, &Item::date);
    }
    HRESULT GetItemMemoryType(BSTR* v) override {
        return ItemText("GetItemMemoryType", v, &Answers::itemMemoryType, &Item::memoryType);
    }
    HRESULT Slot59() override { return E_NOTIMPL; }
    HRESULT GetItemPath(BSTR* v) override {
        if (!Browsing()) return Text("GetItemPath", v, &Answers::itemPath);
        Log("GetItemPath");
        // Null on an empty level; that case and an item without a path both answer a null string,
        // unlike the other item texts, which answer an empty one.
        const Item* item = CurrentItem();
        *v = item && item->path ? Allocate(*item->path) : nullptr;
        return S_OK;
    }
    HRESULT GetBlock(SAFEARRAY** block) override {
        *block = nullptr;
        Log("GetBlock");
        if (g_script.blocks.empty()) return S_OK;
        // Taken out of the queue before it is looked at, so an entry that yields no array is used
        // up too.
        const Block next = std::move(g_script.blocks.front());
        g_script.blocks.pop_front();
        if (next.none) return S_OK;
        const auto size = static_cast<ULONG>(next.bytes.size());
        *block = SafeArrayCreateVector(VT_UI1, 0, size);
        if (*block == nullptr) return E_OUTOFMEMORY;
        if (next.unreachable) {
            // Leaves a valid descriptor of the right size whose data pointer is null. Using
            // std::free relies on the array data having come from malloc.
            std::free((*block)->pvData);
            (*block)->pvData = nullptr;
        } else if (size > 0) {
            // Skipped for an empty block, whose vector may have a null data pointer.
            std::memcpy((*block)->pvData, next.bytes.data(), size);
        }
        return S_OK;
    }
    HRESULT GetFileState(LONG* v) override {
        return Answer("GetFileState", v, &Answers::fileState);
    }
    HRESULT GetFirmware(BSTR* v) override { return Text("GetFirmware", v, &Answers::firmware); }

  private:
    static constexpr LONG kEmptyLevel = 48;
    static constexpr HRESULT kBusy = MakeHresult(0x800700AAu);

    // The item table is in use.
    static bool Browsing() { return !g_script.levels.empty(); }
    // Asks whether an entry exists, not what it holds.
    static bool Scripted(const std::string& name) { return g_script.operations.count(name) != 0; }
    // A level the table does not know counts as empty. The static vector gives the returned
    // reference something to point at in that case.
    static const std::vector<Item>& LevelItems() {
        static const std::vector<Item> none;
        const auto it = g_script.levels.find(g_script.level);
        return it == g_script.levels.end() ? none : it->second;
    }
    static const Item* CurrentItem() {
        const auto& items = LevelItems();
        return g_script.cursor < items.size() ? &items[g_script.cursor] : nullptr;
    }
    // The cursor belongs to the level, so it returns to the first item on each move. The level is
    // not checked against the table here.
    static void Enter(const std::string& level) {
        g_script.level = level;
        g_script.cursor = 0;
    }
    // The caller owns the returned string and frees it with SysFreeString. Passing the length
    // keeps embedded zeros.
    static BSTR Allocate(const std::u16string& text) {
        return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    // The same accessor serves both modes: the single answer when no levels are scripted, else the
    // member of the item under the cursor, or zero when there is none. The untouched set takes
    // effect only in the first mode, through Answer.
    template <typename T, typename F, typename M>
    HRESULT ItemAnswer(const char* call, T* out, F Answers::*field, M Item::*member) {
        if (!Browsing()) return Answer(call, out, field);
        Log(call);
        const Item* item = CurrentItem();
        *out = item ? static_cast<T>(item->*member) : T{};
        return S_OK;
    }
    HRESULT ItemText(const char* call, BSTR* out, std::u16string Answers::*field,
                     std::u16string Item::*member) {
        if (!Browsing()) return Text(call, out, field);
        Log(call);
        const Item* item = CurrentItem();
        *out = Allocate(item ? item->*member : std::u16string());
        return S_OK;
    }
    void Log(const std::string& call) {
        if (!g_script.logging) return;
        // The line is stored before the hook runs, so the hook finds it in the log. With logging
        // off the hook does not run either.
        g_script.log.push_back(call);
        if (g_script.onCall) g_script.onCall(call);
    }
    template <typename T, typename F>
    HRESULT Answer(const char* call, T* out, F Answers::*field) {
        // Logged before the answer is read, so an onCall hook can change the value that this very
        // call returns.
        Log(call);
        if (g_script.untouched.count(call)) return S_OK;
        *out = static_cast<T>(g_script.answers.*field);
        return S_OK;
    }
    HRESULT Text(const char* call, BSTR* out, std::u16string Answers::*field) {
        Log(call);
        const auto& text = g_script.answers.*field;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
    HRESULT Start(const std::string& name, LONG argument) {
        // The argument goes into the log line only; scripts and refusals are looked up by the bare
        // name. Connect with 2 logs "Connect(2)" and looks up "Connect".
        return Start(name + "(" + std::to_string(argument) + ")", name);
    }
    // Cuts the name at the first parenthesis. "Refresh" has none, so the search gives npos and the
    // whole string is the name.
    HRESULT Start(const std::string& call) { return Start(call, call.substr(0, call.find('('))); }
    HRESULT Start(const std::string& call, const std::string& name) {
        Log(call);
        // Returns before the running operation, its poll counter and its result are touched, so
        // whatever was in progress carries on.
        if (g_script.refused.count(name)) return kBusy;
        auto it = g_script.operations.find(name);
        // Points into the script's map instead of copying, so changes a test makes to the entry
        // take effect while it runs. The entry must stay in the map until another operation
        // replaces it here.
        running_ = it == g_script.operations.end() ? &idle_ : &it->second;
        poll_ = 0;
        result_ = running_->result;
        return S_OK;
    }
    // Answers the first poll of the operation just started, so the caller never sees a leftover
    // poll of the old one. It does not look up actions for that poll.
    HRESULT GetOperationOfNew(LONG* operation) {
        const int poll = poll_++;
        current_ = PollAt(poll);
        *operation = current_.operation;
        return S_OK;
    }
    // With two polls scripted, indexes 0 and 1 answer those. Index 2 answers the second again
    // under repeatLast, or while runsWhile says true; otherwise it is idle, keeping the last phase
    // but with progress 0.
    Poll PollAt(int poll) const {
        if (running_ == nullptr) return Poll{0};
        const auto& polls = running_->polls;
        if (poll < static_cast<int>(polls.size())) return polls[poll];
        if (running_->repeatLast && !polls.empty()) return polls.back();
        if (running_->runsWhile && !polls.empty() && running_->runsWhile()) return polls.back();
        return Poll{0, polls.empty() ? 0 : polls.back().phase, 0.0};
    }

    std::atomic<ULONG> refs_{1};
    // Stands in for an operation without a script: no polls and result 0, so its first poll is
    // already idle.
    const Operation idle_{};
    const Operation* running_ = nullptr;
    int poll_ = 0;
    Poll current_{0};
    LONG result_ = 0;
};

HRESULT CreateDevice(REFIID riid, void** object) {
    if (g_script.createGivesNothing) return S_OK;
    auto* device = new Device();
    // On success this adds the caller's reference and the Release below drops the creator's,
    // leaving one. If no interface was handed out, that Release destroys the device.
    const HRESULT hr = device->QueryInterface(riid, object);
    device->Release();
    return hr;
}
com::StaticClassFactory g_factory(&CreateDevice);
}  // namespace

std::vector<std::string> Script::Calls() const {
    std::vector<std::string> calls;
    // Filters a copy, leaving the log itself complete.
    for (const auto& call : log)
        if (!IsPolling(call)) calls.push_back(call);
    return calls;
}

Script& TheScript() {
    return g_script;
}

void Reset() {
    // Carried over because devices from before the reset still count down when they go. With one
    // alive, starting again from 0 would end at -1.
    const int live = g_script.liveObjects;
    g_script = Script{};
    g_script.liveObjects = live;
}

const char* LibraryPath() {
    static std::string path = [] {
        // dladdr finds the library that holds this function's own address, so the path is right
        // wherever the build put it. If the lookup fails, the zeroed info gives an empty path.
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&LibraryPath), &info);
        return std::string(info.dli_fname ? info.dli_fname : "");
    }();
    return path.c_str();
}
}  // namespace fake

// The entry point COM looks up by name in an in-process server, hence the C linkage and the
// default visibility. It serves a single class and passes the wanted interface on to the shared
// factory.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            void** object) {
    if (clsid != CLSID_MobileDevice) return CLASS_E_CLASSNOTAVAILABLE;
    return fake::g_factory.QueryInterface(riid, object);
}

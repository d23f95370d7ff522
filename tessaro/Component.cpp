/*
 * Runs device operations on the engine's worker and publishes what they changed. An operation
 * passes through OnDevice, which takes the selected device, starts a task, checks for a simulated
 * fault and a lost connection, makes the device call and then publishes a new view. Reads and
 * writes of the open file go through OnBlock first, which carries the progress from block to
 * block. Callers and worker share one state under the engine's mutex, while the devices themselves
 * are asked outside it, so a slow device does not hold up an accessor.
 */
#include "tessaro/Component.h"

#include "platform/com/Bstr.h"
#include "tessaro/Codes.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro {
namespace {
// Any nonzero value counts as true, so VARIANT_TRUE, which is -1, does as well. Types not listed,
// strings among them, read as false: setting a flag with one turns it off rather than failing.
bool IsTrue(const VARIANT& v) {
    switch (v.vt) {
        case VT_BOOL:
            return v.boolVal != 0;
        case VT_I2:
            return v.iVal != 0;
        case VT_I4:
            return v.lVal != 0;
        case VT_UI1:
            return v.bVal != 0;
        default:
            return false;
    }
}

// Only integer types are taken. A VT_BOOL gives nothing, which SetOption answers with a type
// mismatch.
std::optional<LONG> AsLong(const VARIANT& v) {
    switch (v.vt) {
        case VT_I4:
            return v.lVal;
        case VT_I2:
            return v.iVal;
        case VT_UI1:
            return v.bVal;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Often enough that a pulled drive shows within a poll or two of the
// program's wait, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kWatchPeriod{250};

Component::Component() : environment_(&Environment::FromProcess) {
    state_.environment = std::make_shared<const Environment>(environment_());
    engine_.SetIdleCheck([this] { WatchConnected(); }, kWatchPeriod);
}

Component::Component(Environment environment)
    : environment_([environment] { return environment; }) {
    // The initializer has already copied the surroundings into the function, so the parameter can
    // be moved from here.
    state_.environment = std::make_shared<const Environment>(std::move(environment));
    engine_.SetIdleCheck([this] { WatchConnected(); }, kWatchPeriod);
}

void Component::NoteFailure(std::string reason) {
    Change([&reason](State& s) { s.lastFailure = std::move(reason); });
}

// The connected devices are copied out under the lock and asked after it is released. The shared
// pointers keep them alive if the list changes meanwhile, and Publish checks that the index still
// belongs to the same device.
void Component::WatchConnected() {
    std::vector<std::pair<LONG, std::shared_ptr<Device>>> watched;
    Read([&](const State& s) {
        for (size_t i = 0; i < s.views.size(); ++i)
            if (s.views[i].connected) watched.emplace_back(static_cast<LONG>(i), s.devices[i]);
    });
    for (const auto& [index, device] : watched)
        if (!device->IsConnected()) Publish(index, *device);
}

HRESULT Component::SetOption(const std::string& name, const VARIANT& value) {
    std::lock_guard lock(engine_.Mutex());
    for (const auto& option : kFlagOptions) {
        if (name != option.name) continue;
        state_.options.*option.field = IsTrue(value);
        return S_OK;
    }
    if (name == "MobileListFilepath") {
        // A file name only: the list is written into the component's own folder.
        if (value.vt != VT_BSTR || value.bstrVal == nullptr) return E_INVALIDARG;
        const std::string file = _bstr_t(value.bstrVal, true).narrow();
        if (!fs::IsPlainName(file)) return E_INVALIDARG;
        state_.options.mobileListFile = file;
        return S_OK;
    }
    if (name == "itemNum") {
        const auto number = AsLong(value);
        if (!number) return DISP_E_TYPEMISMATCH;
        // A negative number is stored as given; it is turned down later, when a copy from the
        // device or an open for reading runs.
        state_.options.itemNum = *number;
        return S_OK;
    }
    return E_INVALIDARG;
}

// A refused index leaves the selection as it was. An accepted one returns to the first memory,
// because a memory index means something only within its own device. Operations already started
// keep the device they took.
bool Component::SelectDevice(LONG index) {
    std::lock_guard lock(engine_.Mutex());
    if (index < 0 || index >= static_cast<LONG>(state_.views.size())) return false;
    state_.current = index;
    state_.memory = 0;
    return true;
}

bool Component::SelectMemory(LONG index) {
    std::lock_guard lock(engine_.Mutex());
    // The current device is tested first, since -1 would otherwise index the views. Publish leaves
    // the memories empty for a device that is not connected, and then no index is accepted.
    if (state_.current < 0 || index < 0 ||
        index >= static_cast<LONG>(state_.views[state_.current].memories.size()))
        return false;
    state_.memory = index;
    return true;
}

bool Component::IsConnected() const {
    return Read([](const State& s) {
        if (s.current < 0) return false;
        const DeviceView& view = s.views[s.current];
        return view.connected;
    });
}

// Gathers the view from the device before taking the lock, then replaces the old one in a single
// move, so accessors see either the old view or the new one. The index must not be negative, as
// only its upper bound is checked; OnDevice ends earlier when no device is selected.
void Component::Publish(LONG index, const Device& device, bool block) {
    if (block) {
        // A block moves through the open file and changes nothing else a
        // tester could see but the file's state; a device gone meanwhile is
        // published whole.
        const bool connected = device.IsConnected();
        const LONG fileState = device.FileState();
        std::lock_guard lock(engine_.Mutex());
        // The short way needs the device and its published view to agree that it is connected. If
        // either says otherwise, the connected flag or the lists may be out of date, and the whole
        // view is built below.
        if (connected && index < static_cast<LONG>(state_.views.size()) &&
            state_.devices[index].get() == &device && state_.views[index].connected) {
            state_.views[index].fileState = fileState;
            return;
        }
    }
    DeviceView view;
    view.identity = device.Ident();
    view.services = device.Services();
    view.connected = device.IsConnected();
    view.folder = device.Storage();
    view.items = device.Items();
    if (view.connected) view.memories = device.Memories();
    view.fileState = device.FileState();
    std::lock_guard lock(engine_.Mutex());
    // The list may have changed while the operation ran. Comparing the pointer keeps this view
    // from landing on another device that now has the same index.
    if (index < static_cast<LONG>(state_.views.size()) && state_.devices[index].get() == &device)
        state_.views[index] = std::move(view);
}

// The device is taken when the call is made, so a later SelectDevice does not redirect the
// operation, and the task's shared pointer keeps it alive until the end. The HRESULT is the
// engine's answer to the start; the operation's own result is what the task returns.
HRESULT Component::OnDevice(LONG code, const char* name, bool needsConnection, DeviceTask task,
                            double percent, bool block) {
    std::shared_ptr<Device> device;
    LONG index = -1;
    {
        std::lock_guard lock(engine_.Mutex());
        index = state_.current;
        if (index >= 0) device = state_.devices[index];
    }
    return engine_.Start(
        code,
        [this, device, index, name, needsConnection, block,
         task = std::move(task)](Progress& progress) -> LONG {
            // Having no device is reported as the operation's result, not by the HRESULT, and
            // there is no view to publish.
            if (!device) {
                NoteFailure("no device is selected");
                return result::kInvalidValue;
            }
            std::string reason;
            LONG outcome = device->Fault(name);
            if (outcome != 0) {
                reason = std::string("simulated fault of ") + name;
            } else if (needsConnection && !device->IsConnected()) {
                outcome = result::kConnectionFailed;
                reason = "the device is not connected";
            } else {
                outcome = task(*device, progress);
                if (outcome != result::kOk) reason = device->FailureReason();
            }
            // Published after failures too, since a failed call may have lost the device, and
            // before the outcome is returned, so the view is in place by the time the engine has
            // the result.
            Publish(index, *device, block);
            // An empty level is an answer, not a failure.
            if (outcome != result::kOk && outcome != result::kEmptyLevel) NoteFailure(reason);
            return outcome;
        },
        percent);
}

namespace {
// Notes the last progress a block of the open file reported.
class FileProgress final : public Progress {
  public:
    // Starts from the percent already reached, so a block that reports no progress hands the same
    // figure on.
    FileProgress(Progress& inner, double percent) : inner_(inner), percent_(percent) {}
    void SetPhase(LONG phase) override { inner_.SetPhase(phase); }
    void SetPercent(double percent) override {
        percent_ = percent;
        inner_.SetPercent(percent);
    }
    bool Cancelled() const override { return inner_.Cancelled(); }
    bool Pause(int ms) override { return inner_.Pause(ms); }
    bool Moved(uint64_t bytes) override { return inner_.Moved(bytes); }
    size_t BlockSize(size_t preferred) const override { return inner_.BlockSize(preferred); }
    double Percent() const { return percent_; }

  private:
    Progress& inner_;
    double percent_;
};
}  // namespace

// The stored percent is both the operation's starting progress and the value FileProgress begins
// with. If one block ends at 25, that is saved even when the block fails, and the next one starts
// at 25 instead of falling back to 0.
HRESULT Component::OnBlock(LONG code, const char* name, DeviceTask task) {
    const double percent = Read([](const State& s) { return s.filePercent; });
    return OnDevice(
        code, name, true,
        [this, percent, task = std::move(task)](Device& d, Progress& p) {
            FileProgress file(p, percent);
            const LONG outcome = task(d, file);
            Change([&file](State& s) { s.filePercent = file.Percent(); });
            return outcome;
        },
        percent, true);
}

HRESULT Component::Connect(LONG mode) {
    return OnDevice(op::kConnect, "", false, [this, mode](Device& d, Progress& p) {
        const LONG outcome = d.Connect(mode, p);
        // The cursor goes back to the start whether or not the connection was made.
        Change([](State& s) { s.cursor = 0; });
        return outcome;
    });
}

void Component::CancelConnect() {
    engine_.Cancel({op::kConnect});
}

HRESULT Component::Disconnect() {
    return OnDevice(op::kDisconnect, "Disconnect", false,
                    [](Device& d, Progress& p) { return d.Disconnect(p); });
}

HRESULT Component::DetectServices() {
    return OnDevice(op::kServices, "DetectServices", false,
                    [](Device& d, Progress& p) { return d.DetectServices(p); });
}

HRESULT Component::RecreateDatabase() {
    return OnDevice(op::kDatabase, "", false,
                    [](Device& d, Progress& p) { return d.RecreateDatabase(p); });
}

HRESULT Component::SendFile(const std::string& localPath, const std::string& name, LONG mode) {
    return OnDevice(op::kSend, "SendFile", false, [localPath, name, mode](Device& d, Progress& p) {
        return d.Send(localPath, name, mode, p);
    });
}

// The flag outlasts the operation being cancelled: a cancel that falls between two blocks is still
// seen by CloseFile. It stays set until the next OpenFile clears it.
void Component::CancelTransfer() {
    Change([](State& s) { s.transferCancelled = true; });
    engine_.Cancel(
        {op::kSend, op::kCopy, op::kOpenFile, op::kReadFile, op::kWriteFile, op::kCloseFile});
}

HRESULT Component::TransferFile(const std::string& source, const std::string& destination,
                                LONG direction) {
    // Read at the call, so changing itemNum afterwards does not change which item is copied.
    const LONG item = Read([](const State& s) { return s.options.itemNum; });
    return OnDevice(op::kCopy, "TransferFile", true, [=](Device& d, Progress& p) -> LONG {
        if (direction == direction::kToDevice) return d.CopyIn(source, destination, p);
        if (direction == direction::kFromDevice) {
            // Tested before the cast, which would turn -1 into the largest size_t. A copy to the
            // device does not use the item, so it is not held to this.
            if (item < 0) return result::kOpenSourceFailed;
            return d.CopyOut(static_cast<size_t>(item), destination, p);
        }
        return result::kInvalidValue;
    });
}

HRESULT Component::DeleteItem(LONG row) {
    return OnDevice(op::kDelete, "DeleteItem", true, [row](Device& d, Progress& p) {
        // Only negative rows are stopped here, ahead of the cast; a row past the end goes on to
        // the device.
        return row < 0 ? result::kInvalidValue : d.Delete(static_cast<size_t>(row), p);
    });
}

HRESULT Component::RenameItem(LONG row, const std::string& name) {
    return OnDevice(op::kRename, "RenameItem", true, [row, name](Device& d, Progress&) {
        return row < 0 ? result::kInvalidValue : d.Rename(static_cast<size_t>(row), name);
    });
}

HRESULT Component::CreateFolder(const std::string& name) {
    return OnDevice(op::kCreate, "CreateFolder", true,
                    [name](Device& d, Progress&) { return d.CreateFolder(name); });
}

HRESULT Component::Refresh() {
    return OnDevice(op::kRefresh, "Refresh", true,
                    [](Device& d, Progress&) { return d.Refresh(); });
}

HRESULT Component::GoToRoot() {
    return OnDevice(op::kNavigate, "GoToRoot", true, [this](Device& d, Progress&) {
        Change([](State& s) { s.cursor = 0; });
        return d.GoToRoot();
    });
}

HRESULT Component::GoDown(LONG row) {
    return OnDevice(op::kNavigate, "GoDown", true, [this, row](Device& d, Progress&) {
        if (row < 0) return result::kInvalidValue;
        const LONG outcome = d.GoDown(static_cast<size_t>(row));
        // Moved only on success: after a failed step the listing is still the old one, and so is
        // the place in it.
        if (outcome == result::kOk) Change([](State& s) { s.cursor = 0; });
        return outcome;
    });
}

HRESULT Component::GoUp() {
    return OnDevice(op::kNavigate, "GoUp", true, [this](Device& d, Progress&) {
        const LONG outcome = d.GoUp();
        if (outcome == result::kOk) Change([](State& s) { s.cursor = 0; });
        return outcome;
    });
}

// The cursor walks the published listing; at the end it stays on the last item.
HRESULT Component::FirstItem() {
    return OnDevice(op::kNavigate, "FirstItem", true, [this](Device& d, Progress&) {
        const bool empty = d.Items()->empty();
        Change([](State& s) { s.cursor = 0; });
        return empty ? result::kEmptyLevel : result::kOk;
    });
}

HRESULT Component::NextItem() {
    return OnDevice(op::kNavigate, "NextItem", true, [this](Device& d, Progress&) {
        const size_t count = d.Items()->size();
        Change([count](State& s) {
            // With 3 items the cursor goes 0, 1, 2 and then stays, as 2 + 1 is not below 3. Adding
            // to the cursor instead of taking 1 from the count keeps an empty listing from
            // wrapping round. The result at the end is still kOk, so it does not tell the caller
            // that nothing moved.
            if (s.cursor + 1 < count) ++s.cursor;
        });
        return count == 0 ? result::kEmptyLevel : result::kOk;
    });
}

HRESULT Component::OpenFile(const std::string& name, LONG mode, LONG size) {
    const LONG item = Read([](const State& s) { return s.options.itemNum; });
    // Cleared before the operation starts, not inside it, so that a cancel arriving before the
    // worker gets to the task is not wiped out.
    Change([](State& s) {
        s.transferCancelled = false;
        s.blockReady = false;
        s.filePercent = 0;
    });
    return OnDevice(op::kOpenFile, "OpenFile", true, [=](Device& d, Progress& p) -> LONG {
        // Reading picks its source by itemNum and ignores the name; writing uses the name and size
        // and ignores itemNum.
        if (mode == openmode::kRead)
            return item < 0 ? result::kOpenSourceFailed
                            : d.OpenReadWatched(static_cast<size_t>(item), p);
        if (mode == openmode::kWrite) return d.OpenWrite(name, static_cast<uint32_t>(size));
        return result::kInvalidValue;
    });
}

HRESULT Component::ReadBlock() {
    return OnBlock(op::kReadFile, "ReadBlock", [this](Device& d, Progress& p) {
        // The last block's buffer holds the next one: a read allocates
        // nothing once it runs.
        std::vector<BYTE> block;
        // During the read the state holds an empty block marked not ready, so an accessor cannot
        // meet half-filled bytes.
        Change([&block](State& s) {
            block.swap(s.block);
            s.blockReady = false;
        });
        const LONG outcome = d.ReadBlock(block, p);
        Change([&](State& s) {
            // The buffer goes back even after a failure, to be used again; only kOk marks its
            // bytes as ready.
            s.block = std::move(block);
            s.blockReady = outcome == result::kOk;
        });
        return outcome;
    });
}

// The task owns the bytes, because the worker may write them after this call has returned.
HRESULT Component::WriteBlock(std::vector<BYTE> bytes) {
    return OnBlock(op::kWriteFile, "WriteBlock",
                   [bytes = std::move(bytes)](Device& d, Progress& p) {
                       return d.WriteBlock(bytes.data(), bytes.size(), p);
                   });
}

// No connection is required, so the close still reaches a device that has gone. The cancelled flag
// is the one standing at the call; a later cancel goes through the engine, where CancelTransfer
// names this operation too.
HRESULT Component::CloseFile() {
    const bool cancelled = Read([](const State& s) { return s.transferCancelled; });
    return OnDevice(op::kCloseFile, "CloseFile", false, [cancelled](Device& d, Progress& p) {
        return d.CloseFileWatched(cancelled, p);
    });
}
}  // namespace tessaro

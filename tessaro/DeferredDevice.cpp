/*
 * Forwards the Device interface to a real device that Real() makes on the first call that has to
 * act on it. Operations go through Real() and may load the driver's module; the const queries go
 * through Made(), which makes nothing, and answer as closed, empty and unconnected until then.
 * real_ owns the device, and made_ is a second pointer to it that other threads can read.
 */
#include "tessaro/DeferredDevice.h"

#include "tessaro/Codes.h"
#include "tessaro/Drivers.h"

namespace tessaro {
DeferredDevice::DeferredDevice(const Environment& env, DeviceSpec spec, std::string driver)
    : env_(env), spec_(std::move(spec)), driver_(std::move(driver)) {}

DeferredDevice::~DeferredDevice() = default;

Device& DeferredDevice::Real() {
    // No lock guards this test, so Real() must stay on the one worker thread.
    if (!real_) {
        std::string why;
        const DriverTable* table = DriverNamed(env_, driver_, why);
        // A driver that loads but offers no `open` counts as missing too.
        if (table == nullptr || table->open == nullptr) table = DriverNamed(env_, "folder", why);
        // spec_ is copied, not moved, because Ident(), Storage() and Services() go on answering
        // from it.
        real_ = table->open(env_, spec_);
        // Published last: the release pairs with the acquire in Made(), so a thread that sees the
        // pointer also sees a fully built device.
        made_.store(real_.get(), std::memory_order_release);
    }
    return *real_;
}

// RemoveDevices() asks this before Disconnect(), so a device that was never used is not made just
// to be disconnected.
bool DeferredDevice::IsConnected() const {
    const Device* made = Made();
    return made != nullptr && made->IsConnected();
}

std::vector<Memory> DeferredDevice::Memories() const {
    const Device* made = Made();
    return made ? made->Memories() : std::vector<Memory>{};
}

Device::ItemList DeferredDevice::Items() const {
    // One immutable empty list serves all instances, so callers get a list rather than a null
    // pointer before the device is made.
    static const ItemList kNone = std::make_shared<const std::vector<Item>>();
    const Device* made = Made();
    return made ? made->Items() : kNone;
}

LONG DeferredDevice::FileState() const {
    const Device* made = Made();
    // No file can be open yet, since opening one goes through Real().
    return made ? made->FileState() : filestate::kClosed;
}

std::string DeferredDevice::FailureReason() const {
    const Device* made = Made();
    return made ? made->FailureReason() : std::string();
}

LONG DeferredDevice::DetectServices(Progress& progress) {
    return Real().DetectServices(progress);
}
LONG DeferredDevice::Connect(LONG mode, Progress& progress) {
    return Real().Connect(mode, progress);
}
LONG DeferredDevice::Disconnect(Progress& progress) {
    return Real().Disconnect(progress);
}
LONG DeferredDevice::RecreateDatabase(Progress& progress) {
    return Real().RecreateDatabase(progress);
}
LONG DeferredDevice::GoToRoot() {
    return Real().GoToRoot();
}
LONG DeferredDevice::GoDown(size_t index) {
    return Real().GoDown(index);
}
LONG DeferredDevice::GoUp() {
    return Real().GoUp();
}
LONG DeferredDevice::Refresh() {
    return Real().Refresh();
}
LONG DeferredDevice::CreateFolder(const std::string& name) {
    return Real().CreateFolder(name);
}
LONG DeferredDevice::Rename(size_t index, const std::string& name) {
    return Real().Rename(index, name);
}
LONG DeferredDevice::Delete(size_t index, Progress& progress) {
    return Real().Delete(index, progress);
}
LONG DeferredDevice::CopyIn(const std::string& localPath, const std::string& name,
                            Progress& progress) {
    return Real().CopyIn(localPath, name, progress);
}
LONG DeferredDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    return Real().CopyOut(index, localPath, progress);
}
LONG DeferredDevice::Send(const std::string& localPath, const std::string& name, LONG mode,
                          Progress& progress) {
    return Real().Send(localPath, name, mode, progress);
}
LONG DeferredDevice::OpenRead(size_t index) {
    return Real().OpenRead(index);
}
LONG DeferredDevice::OpenWrite(const std::string& name, uint32_t size) {
    return Real().OpenWrite(name, size);
}
LONG DeferredDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    return Real().ReadBlock(block, progress);
}
LONG DeferredDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    return Real().WriteBlock(data, size, progress);
}
LONG DeferredDevice::CloseFile(bool cancelled) {
    return Real().CloseFile(cancelled);
}
// The base version would call OpenRead() and drop `progress`, so a driver that moves the whole
// file on opening could neither report it nor stop on cancel.
LONG DeferredDevice::OpenReadWatched(size_t index, Progress& progress) {
    return Real().OpenReadWatched(index, progress);
}
LONG DeferredDevice::CloseFileWatched(bool cancelled, Progress& progress) {
    return Real().CloseFileWatched(cancelled, progress);
}
}  // namespace tessaro

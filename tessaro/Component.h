#pragma once
// The component's model: the devices found, the current device, memory and
// item cursor, the options, and the operations, each run on the engine's
// worker. Accessors read what the worker published after its last
// operation, or after its idle check noticed a device gone, under the
// engine's one mutex: they answer at once and never touch a device.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Variant.h"
#include "tessaro/Device.h"
#include "tessaro/Engine.h"
#include "tessaro/Environment.h"

namespace tessaro {
struct Options {
    bool needWireless = false;
    bool needMtp = false;
    bool needActiveSync = false;
    bool needIDevice = false;
    bool needImageFile3 = false;  // kept; no driver here reads disk images
    std::string mobileListFile = "MobileList.log";
    LONG itemNum = 0;
    bool iTunesSync = false;
};

// The options that are flags, by name.
struct FlagOption {
    const char* name;
    bool Options::*field;
};
inline constexpr FlagOption kFlagOptions[] = {
    {"NeedWireless", &Options::needWireless},     {"NeedMTP", &Options::needMtp},
    {"NeedActiveSync", &Options::needActiveSync}, {"NeediDevice", &Options::needIDevice},
    {"NeedImageFile3", &Options::needImageFile3}, {"iTunesSync", &Options::iTunesSync},
};

// What the accessors answer about one device.
struct DeviceView {
    Identity identity;
    SHORT services = 0;
    bool connected = false;
    std::filesystem::path folder;
    Device::ItemList items = std::make_shared<const std::vector<Item>>();
    std::vector<Memory> memories;
    LONG fileState = 0;
};

struct State {
    std::vector<std::shared_ptr<Device>> devices;  // the devices themselves: worker only
    std::vector<DeviceView> views;
    LONG current = -1;
    LONG memory = 0;
    size_t cursor = 0;
    Options options;
    std::vector<BYTE> block;
    bool blockReady = false;
    bool transferCancelled = false;
    // How far the open file has come, as its last block reported it: the
    // next block's progress starts there.
    double filePercent = 0;
    // What the last detection found the component's surroundings to be.
    std::shared_ptr<const Environment> environment;
    // Why the last operation that failed did (the device's or the local
    // side's own words), or empty when it gave no reason.
    std::string lastFailure;
};

class Component {
  public:
    // The process's variables, read as each detection starts: the devices
    // one detection finds all see the same surroundings, and a tester's
    // change takes effect at the next detection.
    Component();
    // These surroundings, whatever the process's variables say.
    explicit Component(Environment environment);

    // Reads the published state under the mutex.
    template <typename F>
    auto Read(F&& read) const {
        std::lock_guard lock(engine_.Mutex());
        return read(std::as_const(state_));
    }
    template <typename F>
    auto Change(F&& change) {
        std::lock_guard lock(engine_.Mutex());
        return change(state_);
    }
    const Engine& engine() const { return engine_; }
    Engine& engine() { return engine_; }

    HRESULT SetOption(const std::string& name, const VARIANT& value);
    HRESULT GetOption(const std::string& name, VARIANT* value);
    bool SelectDevice(LONG index);
    bool SelectMemory(LONG index);
    bool IsConnected() const;

    HRESULT DetectDevices(LONG mask);
    HRESULT RemoveDevices();
    HRESULT Connect(LONG mode);
    void CancelConnect();
    HRESULT Disconnect();
    HRESULT DetectServices();
    HRESULT SendFile(const std::string& localPath, const std::string& name, LONG mode);
    void CancelTransfer();
    HRESULT TransferFile(const std::string& source, const std::string& destination, LONG direction);
    HRESULT DeleteItem(LONG row);
    HRESULT RenameItem(LONG row, const std::string& name);
    HRESULT CreateFolder(const std::string& name);
    HRESULT Refresh();
    HRESULT GoToRoot();
    HRESULT GoDown(LONG row);
    HRESULT GoUp();
    HRESULT FirstItem();
    HRESULT NextItem();
    HRESULT OpenFile(const std::string& name, LONG mode, LONG size);
    HRESULT ReadBlock();
    HRESULT WriteBlock(std::vector<BYTE> bytes);
    HRESULT CloseFile();
    HRESULT RecreateDatabase();

  private:
    using DeviceTask = std::function<LONG(Device&, Progress&)>;
    // Runs `task` on the current device as operation `code`: faults named
    // `name` end it first, and with `needsConnection` a device not connected
    // ends it with 21. The device's view is published when it ends.
    HRESULT OnDevice(LONG code, const char* name, bool needsConnection, DeviceTask task,
                     double percent = 0, bool block = false);
    // A block of the open file, its progress carried from block to block.
    HRESULT OnBlock(LONG code, const char* name, DeviceTask task);
    // With `block`, only what a block of the open file changes.
    void Publish(LONG index, const Device& device, bool block = false);
    // `reason`: what the device-list file says of a search that failed.
    LONG Detect(LONG mask, Progress& progress, std::string& reason);
    // On the worker while idle: publishes a connected device whose storage
    // has gone (a drive pulled, its folder removed) as disconnected.
    void WatchConnected();
    void NoteFailure(std::string reason);

    // Where each detection's surroundings come from.
    std::function<Environment()> environment_;
    State state_;
    Engine engine_;  // last: its worker stops before the state goes
};
}  // namespace tessaro

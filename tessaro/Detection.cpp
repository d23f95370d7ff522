// Finding devices: which transports a mask asks for, searching each in turn
// with its phase, and the device list written for the tester.
#include <cstdlib>
#include <fstream>

#include "platform/com/Bstr.h"
#include "tessaro/Codes.h"
#include "tessaro/Component.h"
#include "tessaro/StateFolder.h"
#include "tessaro/bluetooth/Search.h"
#include "tessaro/folder/Driver.h"
#include "tessaro/folder/RemovableDrives.h"
#include "tessaro/iphone/Driver.h"
#include "tessaro/ipod/Driver.h"
#include "tessaro/mtp/Driver.h"
#include "tessaro/shared/Simulated.h"

namespace tessaro {
namespace {
struct Transport {
    LONG connection;
    LONG phase;
    bool Options::*needs;  // the start-up option that enables it; null: always
};
constexpr Transport kTransports[] = {
    {connection::kBluetooth, phase::kSearchBluetooth, &Options::needWireless},
    {connection::kInfrared, phase::kSearchIrda, &Options::needWireless},
    {connection::kUsbMassStorage, phase::kSearchUms, nullptr},
    {connection::kUsbMtp, phase::kSearchMtp, &Options::needMtp},
    {connection::kUsbActiveSync, phase::kSearchActiveSync, &Options::needActiveSync},
    {connection::kUsbIphone, phase::kSearchIphone, &Options::needIDevice},
};

bool Searched(const Transport& t, LONG mask, const Options& options) {
    const LONG kinds = mask & ~connection::kFullBluetoothSearch;
    const bool asked = kinds == 0 || (kinds & t.connection) != 0;
    return asked && (t.needs == nullptr || options.*t.needs);
}

// The drivers of a storage folder, asked in turn what the folder is; the
// folder driver, last, takes any.
struct StorageDriver {
    std::optional<Recognised> (*recognise)(const std::filesystem::path& folder);
    std::unique_ptr<Device> (*open)(DeviceSpec spec);
};
constexpr StorageDriver kStorageDrivers[] = {
    {ipod::Recognise, ipod::Open},
    {folder::Recognise, folder::Open},
};

// A mounted drive is whatever the first driver that knows its layout says.
std::unique_ptr<Device> OpenDrive(DeviceSpec spec) {
    for (const StorageDriver& driver : kStorageDrivers) {
        const auto what = driver.recognise(spec.folder);
        if (!what) continue;
        spec.identity.category = what->category;
        spec.identity.model = what->model;
        if (!what->serial.empty()) spec.identity.serial = what->serial;
        if (!what->firmware.empty()) spec.identity.firmware = what->firmware;
        return driver.open(std::move(spec));
    }
    return nullptr;
}

// A simulated device keeps the list's identity; its storage is served by the
// first driver that recognises the folder as a device of the list's category,
// else as plain folders.
std::unique_ptr<Device> OpenSimulated(const DeviceSpec& spec) {
    std::unique_ptr<Device> inner;
    for (const StorageDriver& driver : kStorageDrivers) {
        const auto what = driver.recognise(spec.folder);
        if (!what || what->category != spec.identity.category) continue;
        DeviceSpec served = spec;
        served.identity.model = what->model;
        inner = driver.open(std::move(served));
        break;
    }
    if (!inner) inner = folder::Open(spec);
    return std::make_unique<SimulatedDevice>(std::move(inner), spec);
}

std::string ListLine(const Identity& id) {
    return id.name + "\t" + std::to_string(id.connection) + "\t" + std::to_string(id.category) +
           "\t" + std::to_string(id.model);
}
}  // namespace

HRESULT Component::DetectDevices(LONG mask) {
    return engine_.Start(op::kDetect,
                         [this, mask](Progress& progress) { return Detect(mask, progress); });
}

LONG Component::Detect(LONG mask, Progress& progress) {
    const Options options = Read([](const State& s) { return s.options; });
    DeviceList simulated;
    if (const char* list = std::getenv("TESSARO_DEVICES"); list && *list)
        simulated = ReadDeviceList(list);

    std::vector<std::shared_ptr<Device>> devices;
    std::vector<std::string> notes;
    const std::filesystem::path listFile = StateFolder() / options.mobileListFile;
    LONG unavailable = result::kOk;
    const size_t steps = std::size(kTransports);
    for (size_t i = 0; i < steps; ++i) {
        const Transport& t = kTransports[i];
        if (!Searched(t, mask, options)) continue;
        progress.SetPhase(t.phase);
        const bool fullSearch = (mask & connection::kFullBluetoothSearch) != 0;
        int searchMs = 0;
        bool radio = false;  // whether a real radio of this kind answered
        if (t.connection == connection::kBluetooth) {
            auto found = bt::Search(bt::DiscoveryMs(fullSearch), progress,
                                    100.0 * static_cast<double>(i) / steps,
                                    100.0 * static_cast<double>(i + 1) / steps);
            if (progress.Cancelled()) return result::kFailed;
            radio = found.available;
            for (auto& device : found.devices) devices.push_back(std::move(device));
            // Simulated phones take their own time only where no real search ran.
            if (!radio) searchMs = simulated.bluetoothSearchMs * (fullSearch ? 4 : 1);
        } else if (t.connection == connection::kInfrared) {
            searchMs = simulated.infraredSearchMs;
        } else if (t.connection == connection::kUsbMtp) {
            auto found = mtp::Search(progress, listFile, 100.0 * static_cast<double>(i) / steps,
                                     100.0 * static_cast<double>(i + 1) / steps);
            if (progress.Cancelled()) return result::kFailed;
            for (auto& device : found.devices) devices.push_back(std::move(device));
            for (auto& note : found.notes) notes.push_back(std::move(note));
        } else if (t.connection == connection::kUsbIphone) {
            auto found = iphone::Search(progress, listFile, 100.0 * static_cast<double>(i) / steps,
                                        100.0 * static_cast<double>(i + 1) / steps);
            if (progress.Cancelled()) return result::kFailed;
            for (auto& device : found.devices) devices.push_back(std::move(device));
            for (auto& note : found.notes) notes.push_back(std::move(note));
        }
        if (!progress.Pause(searchMs)) return result::kFailed;
        bool simulatedHere = false;
        for (const DeviceSpec& spec : simulated.devices) {
            if (spec.identity.connection != t.connection) continue;
            devices.push_back(OpenSimulated(spec));
            simulatedHere = true;
        }
        // A search of this kind alone that had nothing to search with says so
        // (Linux has no IrDA stack: infrared devices are simulated only).
        const LONG kinds = mask & ~connection::kFullBluetoothSearch;
        if (kinds == t.connection && !radio && !simulatedHere) {
            if (t.connection == connection::kBluetooth) unavailable = result::kBluetoothUnavailable;
            if (t.connection == connection::kInfrared) unavailable = result::kInfraredUnavailable;
        }
        if (t.connection == connection::kUsbMassStorage)
            for (DeviceSpec& drive : FindRemovableDrives(DriveRoots::FromEnvironment()))
                if (auto device = OpenDrive(std::move(drive))) devices.push_back(std::move(device));
        progress.SetPercent(100.0 * static_cast<double>(i + 1) / steps);
    }

    std::string text;
    for (const auto& device : devices) text += ListLine(device->Ident()) + "\n";
    for (const auto& note : notes) text += note + "\n";
    for (const auto& error : simulated.errors) text += "error: " + error + "\n";
    std::ofstream(listFile, std::ios::trunc) << text;

    std::vector<DeviceView> views(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        views[i].identity = devices[i]->Ident();
        views[i].services = devices[i]->Services();
        views[i].folder = devices[i]->Storage();
    }
    const bool none = devices.empty();
    Change([&](State& s) {
        s.devices = std::move(devices);
        s.views = std::move(views);
        s.current = s.views.empty() ? -1 : 0;
        s.memory = 0;
        s.cursor = 0;
    });
    progress.SetPercent(100);
    if (!simulated.errors.empty()) return result::kInvalidValue;
    if (unavailable != result::kOk) return unavailable;
    return none ? result::kNotFound : result::kOk;
}

HRESULT Component::RemoveDevices() {
    // Whatever runs stops first, as a cancel would stop it (a block transfer
    // cancelled by the tester), and its result is dropped.
    Change([](State& s) { s.transferCancelled = true; });
    return engine_.Preempt(op::kRemoveDevices, [this](Progress& progress) {
        std::vector<std::shared_ptr<Device>> gone;
        Change([&](State& s) {
            gone = std::move(s.devices);
            s.devices.clear();
            s.views.clear();
            s.current = -1;
            s.memory = 0;
            s.cursor = 0;
        });
        for (const auto& device : gone)
            if (device->IsConnected()) device->Disconnect(progress);
        progress.SetPercent(100);
        return result::kOk;
    });
}

HRESULT Component::GetOption(const std::string& name, VARIANT* value) {
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    const Options options = Read([](const State& s) { return s.options; });
    if (name == "MobileList") {
        std::ifstream in(StateFolder() / options.mobileListFile);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        value->vt = VT_BSTR;
        value->bstrVal = _bstr_t(std::string_view(text)).Detach();
        return S_OK;
    }
    if (name == "MobileListFilepath") {
        value->vt = VT_BSTR;
        value->bstrVal = _bstr_t(std::string_view(options.mobileListFile)).Detach();
        return S_OK;
    }
    if (name == "itemNum") {
        value->vt = VT_I4;
        value->lVal = options.itemNum;
        return S_OK;
    }
    for (const auto& option : kFlagOptions) {
        if (name != option.name) continue;
        value->vt = VT_BOOL;
        value->boolVal = options.*option.field ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    return E_INVALIDARG;
}
}  // namespace tessaro

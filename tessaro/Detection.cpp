// Finding devices: which transports a mask asks for, searching each in turn
// with its phase, and the device list written for the tester.
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/com/Bstr.h"
#include "tessaro/BusPresence.h"
#include "tessaro/Codes.h"
#include "tessaro/Component.h"
#include "tessaro/DeferredDevice.h"
#include "tessaro/Drivers.h"
#include "tessaro/Recogniser.h"
#include "tessaro/UsbSurvey.h"
#include "tessaro/shared/MobileList.h"
#include "tessaro/shared/Simulated.h"

namespace tessaro {
namespace {
struct Transport {
    LONG connection;
    LONG phase;
    bool Options::*needs;  // the start-up option that enables it; null: always
    // The driver whose detection searches this kind; null: its devices are
    // simulated only (Linux has no IrDA stack).
    const char* driver;
    // How long simulated devices of this kind take to be found where no real
    // search ran, and how many times that a full search takes.
    int DeviceList::*simulatedMs;
    int fullFactor;
    // What a search of this kind alone that had nothing to search with says.
    LONG unavailable;
    // Whether the devices really found are listed after the simulated ones.
    bool foundAfterSimulated;
    // Whether the driver is worth loading and asking now; null: always.
    bool (*worthSearching)(const Environment& env) = nullptr;
};
constexpr Transport kTransports[] = {
    {connection::kBluetooth, phase::kSearchBluetooth, &Options::needWireless, "bluetooth",
     &DeviceList::bluetoothSearchMs, 4, result::kBluetoothUnavailable, false, &SystemBusMayAnswer},
    {connection::kInfrared, phase::kSearchIrda, &Options::needWireless, nullptr,
     &DeviceList::infraredSearchMs, 1, result::kInfraredUnavailable, false},
    {connection::kUsbMassStorage, phase::kSearchUms, nullptr, "drives", nullptr, 1, result::kOk,
     true},
    {connection::kUsbMtp, phase::kSearchMtp, &Options::needMtp, "mtp", nullptr, 1, result::kOk,
     false, &MtpWorthSearching},
    {connection::kUsbActiveSync, phase::kSearchActiveSync, &Options::needActiveSync, nullptr,
     nullptr, 1, result::kOk, false},
    {connection::kUsbIphone, phase::kSearchIphone, &Options::needIDevice, "iphone", nullptr, 1,
     result::kOk, false},
};

// A mask with no transport bit asks for every transport. The full-search flag is stripped first
// because it names a way of searching, not a transport: a mask of that flag alone still gives
// kinds == 0. The start-up option can then veto a transport even when the mask names it.
bool Searched(const Transport& t, LONG mask, const Options& options) {
    const LONG kinds = mask & ~connection::kFullBluetoothSearch;
    const bool asked = kinds == 0 || (kinds & t.connection) != 0;
    return asked && (t.needs == nullptr || options.*t.needs);
}

// The drivers of a storage folder, asked in turn what the folder is; the
// folder driver, last, takes any. A driver with a marker is asked only for a
// folder that holds that top folder. One with a recogniser, a program beside
// its module, has the folder recognised by that program while the module is
// not loaded yet, and its device loads the module when it is first used: a
// detection that finds an iPod maps none of libgpod's libraries.
struct StorageDriver {
    const char* driver;
    const char* marker;
    const char* recogniser;
};
constexpr StorageDriver kStorageDrivers[] = {
    {"ipod", "iPod_Control", "tessaro-ipod-recognise"},
    {"folder", nullptr, nullptr},
};

// Null when the driver cannot be had: then `notes` says so, once for each driver.
const DriverTable* StorageDriverFor(const Environment& env, const StorageDriver& storage,
                                    std::vector<std::string>& notes) {
    std::string why;
    const DriverTable* table = DriverNamed(env, storage.driver, why);
    if (table && table->recognise && table->open) return table;
    const std::string note = "no " + std::string(storage.driver) + " driver: " + why;
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    return nullptr;
}

// Whether a recognition is taken, and what it makes of the device's spec.
using Accept = bool (*)(const Recognised& what, DeviceSpec& spec);

// The device `storage` makes of the folder, or null when it has no say.
std::unique_ptr<Device> OpenWith(const Environment& env, const StorageDriver& storage,
                                 DeviceSpec spec, Accept accept, std::vector<std::string>& notes) {
    std::error_code ec;
    if (storage.marker && !std::filesystem::is_directory(spec.folder / storage.marker, ec))
        return nullptr;
    if (storage.recogniser && !DriverAtHand(env, storage.driver) &&
        HasModule(env, storage.driver)) {
        const std::filesystem::path program = ModuleFolder(env) / storage.recogniser;
        // A recogniser that gives no answer leaves the question to the module.
        if (::access(program.c_str(), X_OK) == 0) {
            if (auto apart = RecogniseApart(program, spec.folder)) {
                if (!accept(apart->what, spec)) return nullptr;
                if (spec.identity.manufacturer.empty())
                    spec.identity.manufacturer = apart->manufacturer;
                return std::make_unique<DeferredDevice>(env, std::move(spec), storage.driver);
            }
        }
    }
    const DriverTable* driver = StorageDriverFor(env, storage, notes);
    if (driver == nullptr) return nullptr;
    const auto what = driver->recognise(spec.folder);
    if (!what || !accept(*what, spec)) return nullptr;
    return driver->open(env, std::move(spec));
}

// A mounted drive is whatever the first driver that knows its layout says.
std::unique_ptr<Device> OpenDrive(const Environment& env, DeviceSpec spec,
                                  std::vector<std::string>& notes) {
    const Accept takeIdentity = [](const Recognised& what, DeviceSpec& drive) {
        drive.identity.category = what.category;
        drive.identity.model = what.model;
        if (!what.serial.empty()) drive.identity.serial = what.serial;
        if (!what.firmware.empty()) drive.identity.firmware = what.firmware;
        return true;
    };
    for (const StorageDriver& storage : kStorageDrivers)
        if (auto device = OpenWith(env, storage, spec, takeIdentity, notes)) return device;
    return nullptr;
}

// A simulated device keeps the list's identity; its storage is served by the
// first driver that recognises the folder as a device of the list's category,
// else as plain folders.
std::unique_ptr<Device> OpenSimulated(const Environment& env, const DeviceSpec& spec,
                                      std::vector<std::string>& notes) {
    const Accept sameCategory = [](const Recognised& what, DeviceSpec& served) {
        if (what.category != served.identity.category) return false;
        served.identity.model = what.model;
        return true;
    };
    std::unique_ptr<Device> inner;
    for (const StorageDriver& storage : kStorageDrivers)
        if ((inner = OpenWith(env, storage, spec, sameCategory, notes))) break;
    if (!inner) {
        std::string why;
        inner = DriverNamed(env, "folder", why)->open(env, spec);
    }
    return std::make_unique<SimulatedDevice>(std::move(inner), spec);
}
}  // namespace

HRESULT Component::DetectDevices(LONG mask) {
    return engine_.Start(op::kDetect, [this, mask](Progress& progress) {
        std::string reason;
        const LONG outcome = Detect(mask, progress, reason);
        // A failed detection says its own reason, or none: never the reason
        // of an earlier operation.
        if (outcome != result::kOk) NoteFailure(std::move(reason));
        return outcome;
    });
}

LONG Component::Detect(LONG mask, Progress& progress, std::string& reason) {
    const Options options = Read([](const State& s) { return s.options; });
    const auto env = std::make_shared<const Environment>(environment_());
    Change([&](State& s) { s.environment = env; });
    DeviceList simulated;
    if (!env->deviceList.empty()) simulated = ReadDeviceList(env->deviceList);

    std::vector<std::shared_ptr<Device>> devices;
    std::vector<std::string> notes;
    const std::filesystem::path listFile = env->StateFolder() / options.mobileListFile;
    for (DeviceSpec& spec : simulated.devices) spec.listFile = listFile;
    LONG unavailable = result::kOk;
    const bool fullSearch = (mask & connection::kFullBluetoothSearch) != 0;
    const LONG kinds = mask & ~connection::kFullBluetoothSearch;
    const size_t steps = std::size(kTransports);
    for (size_t i = 0; i < steps; ++i) {
        const Transport& t = kTransports[i];
        if (!Searched(t, mask, options)) continue;
        progress.SetPhase(t.phase);
        Found found;
        if (t.driver != nullptr && (t.worthSearching == nullptr || t.worthSearching(*env))) {
            std::string why;
            if (const DriverTable* driver = DriverNamed(*env, t.driver, why);
                driver && driver->detect) {
                const DetectionContext context{*env,
                                               progress,
                                               100.0 * static_cast<double>(i) / steps,
                                               100.0 * static_cast<double>(i + 1) / steps,
                                               fullSearch,
                                               listFile,
                                               &OpenDrive,
                                               &DriverNamed};
                found = driver->detect(context);
                if (progress.Cancelled()) return result::kFailed;
            } else {
                // Without its driver a kind finds nothing real, and says why.
                notes.push_back("no " + std::string(t.driver) + " driver: " + why);
            }
        }
        // Simulated devices take their own time only where no real search ran.
        const int searchMs = t.simulatedMs && !found.available
                                 ? simulated.*t.simulatedMs * (fullSearch ? t.fullFactor : 1)
                                 : 0;
        if (!progress.Pause(searchMs)) return result::kFailed;
        if (!t.foundAfterSimulated)
            for (auto& device : found.devices) devices.push_back(std::move(device));
        bool simulatedHere = false;
        for (const DeviceSpec& spec : simulated.devices) {
            if (spec.identity.connection != t.connection) continue;
            devices.push_back(OpenSimulated(*env, spec, notes));
            simulatedHere = true;
        }
        if (t.foundAfterSimulated)
            for (auto& device : found.devices) devices.push_back(std::move(device));
        for (auto& note : found.notes) notes.push_back(std::move(note));
        if (kinds == t.connection && !found.available && !simulatedHere &&
            t.unavailable != result::kOk)
            unavailable = t.unavailable;
        progress.SetPercent(100.0 * static_cast<double>(i + 1) / steps);
    }

    std::string text;
    for (const auto& device : devices) text += DeviceListLine(device->Ident()) + "\n";
    for (const auto& note : notes) text += EscapeListText(note) + "\n";
    for (const auto& error : simulated.errors) text += "error: " + EscapeListText(error) + "\n";
    WriteMobileList(listFile, text);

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
    // What the device-list file says of the search is why it failed.
    for (const auto& note : notes) reason += (reason.empty() ? "" : "; ") + note;
    for (const auto& error : simulated.errors)
        reason += (reason.empty() ? "" : "; ") + std::string("error: ") + error;
    if (!simulated.errors.empty()) return result::kInvalidValue;
    if (unavailable != result::kOk) return unavailable;
    return none ? result::kNotFound : result::kOk;
}

HRESULT Component::RemoveDevices() {
    // Whatever runs stops first, as a cancel would stop it (a block transfer
    // cancelled by the tester), and its result is dropped.
    Change([](State& s) { s.transferCancelled = true; });
    // Unlike Start, this is not refused while another operation runs.
    return engine_.Preempt(op::kRemoveDevices, [this](Progress& progress) {
        // The devices are taken out under the state's lock and disconnected after it is released.
        // Progress calls take the engine's mutex, which guards the state too, so disconnecting
        // inside Change would deadlock.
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
    const auto [options, env] =
        Read([](const State& s) { return std::make_pair(s.options, s.environment); });
    if (name == "MobileList") {
        const std::string text = ReadMobileList(env->StateFolder() / options.mobileListFile);
        value->vt = VT_BSTR;
        value->bstrVal = _bstr_t(std::string_view(text)).Detach();
        return S_OK;
    }
    if (name == "MobileListFilepath") {
        value->vt = VT_BSTR;
        value->bstrVal = _bstr_t(std::string_view(options.mobileListFile)).Detach();
        return S_OK;
    }
    if (name == "LastFailure") {
        const std::string reason = Read([](const State& s) { return s.lastFailure; });
        value->vt = VT_BSTR;
        value->bstrVal = _bstr_t(std::string_view(reason)).Detach();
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

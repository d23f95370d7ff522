#include "tessaro/bluetooth/Driver.h"

#include <algorithm>
#include <string>

namespace tessaro::bt {
namespace {
constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapter1 = "org.bluez.Adapter1";
constexpr const char* kDevice1 = "org.bluez.Device1";
constexpr int kQuickMs = 5000;
constexpr int kFullFactor = 3;
constexpr int kStepMs = 100;

struct Objects {
    bool ok = false;
    std::vector<std::string> adapters;
    std::vector<BluezDevice> devices;
};

Objects Managed(Bus& bus) {
    Objects out;
    const Reply reply =
        bus.Call(kBluez, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    if (!reply || reply.args.items.empty()) return out;
    out.ok = true;
    for (const auto& [path, interfaces] : reply.args.items[0].entries) {
        if (interfaces.Find(kAdapter1)) out.adapters.push_back(path);
        if (const Value* device = interfaces.Find(kDevice1))
            out.devices.push_back(ReadDevice(path, *device));
    }
    return out;
}
}  // namespace

int DiscoveryMs(std::optional<int> quickMs, bool full) {
    const int quick = quickMs.value_or(kQuickMs);
    return full ? quick * kFullFactor : quick;
}

SearchResult Search(int discoveryMs, Progress& progress, double fromPercent, double toPercent,
                    const std::string& systemBus) {
    SearchResult result;
    auto bus = systemBus.empty() ? Bus::Open(Bus::Kind::System) : Bus::OpenAt(systemBus);
    if (!bus) return result;
    Objects known = Managed(*bus);
    if (!known.ok || known.adapters.empty()) return result;
    result.available = true;

    std::vector<std::string> discovering;
    for (const std::string& adapter : known.adapters)
        // An adapter that will not discover (off, busy) still has its known devices.
        if (bus->Call(kBluez, adapter, kAdapter1, "StartDiscovery")) discovering.push_back(adapter);
    bool cancelled = false;
    for (int waited = 0; !discovering.empty() && waited < discoveryMs; waited += kStepMs) {
        progress.SetPercent(fromPercent + (toPercent - fromPercent) * waited / discoveryMs);
        if (!progress.Pause(std::min(kStepMs, discoveryMs - waited))) {
            cancelled = true;
            break;
        }
    }
    for (const std::string& adapter : discovering)
        bus->Call(kBluez, adapter, kAdapter1, "StopDiscovery");
    progress.SetPercent(toPercent);

    // What discovery added, unless the search was cancelled.
    if (!cancelled && !discovering.empty()) {
        Objects after = Managed(*bus);
        if (after.ok) known.devices = std::move(after.devices);
    }
    for (BluezDevice& device : known.devices)
        if (std::find(known.adapters.begin(), known.adapters.end(), device.adapter) !=
            known.adapters.end())
            result.devices.push_back(std::make_unique<BluetoothDevice>(std::move(device)));
    return result;
}

Found Detect(const DetectionContext& context) {
    SearchResult searched =
        Search(DiscoveryMs(context.env.bluetoothSearchMs, context.fullSearch), context.progress,
               context.fromPercent, context.toPercent, context.env.systemBus);
    Found found;
    found.available = searched.available;
    for (auto& device : searched.devices) found.devices.push_back(std::move(device));
    return found;
}

const DriverTable kDriver{kDriverAbi, "bluetooth", &Detect, nullptr, nullptr};
}  // namespace tessaro::bt

#include "tessaro/bluetooth/Driver.h"

#include "tessaro/bluetooth/Search.h"

namespace tessaro::bt {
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

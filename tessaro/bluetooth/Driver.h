#pragma once
// The Bluetooth driver's face to detection. Finding phones through BlueZ:
// the devices it already knows at once, then a discovery run on every
// adapter for the time asked, with progress by the time gone, stopped at
// once on cancel; on the environment's system bus, for its search time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaro/DriverTable.h"
#include "tessaro/Progress.h"
#include "tessaro/bluetooth/BluetoothDevice.h"

namespace tessaro::bt {
struct SearchResult {
    bool available = false;  // a system bus, bluetoothd on it, and an adapter
    std::vector<std::unique_ptr<BluetoothDevice>> devices;
};

// How long a discovery runs: `quickMs` when given (a full one is three
// times as long), else 5 s and 15 s.
int DiscoveryMs(std::optional<int> quickMs, bool full);

// Searches with progress from `fromPercent` to `toPercent` of the detection,
// on the system bus at `systemBus` (empty: the system's own).
SearchResult Search(int discoveryMs, Progress& progress, double fromPercent, double toPercent,
                    const std::string& systemBus = {});

// The same, behind the shape every driver's detection has.
Found Detect(const DetectionContext& context);

extern const DriverTable kDriver;
}  // namespace tessaro::bt

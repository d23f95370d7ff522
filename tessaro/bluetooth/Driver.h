#pragma once
// Finding phones through BlueZ: the devices it already knows at once, then
// a discovery run on every adapter for the time asked, with progress by
// the time gone, stopped at once on cancel.
#include <memory>
#include <vector>

#include "tessaro/Progress.h"
#include "tessaro/bluetooth/BluetoothDevice.h"

namespace tessaro::bt {
struct SearchResult {
    bool available = false;  // a system bus, bluetoothd on it, and an adapter
    std::vector<std::unique_ptr<BluetoothDevice>> devices;
};

// How long a discovery runs: TESSARO_BLUETOOTH_SEARCH_MS (the quick one;
// a full one is three times as long), else 5 s and 15 s.
int DiscoveryMs(bool full);

// Searches with progress from `fromPercent` to `toPercent` of the detection.
SearchResult Search(int discoveryMs, Progress& progress, double fromPercent, double toPercent);
}  // namespace tessaro::bt

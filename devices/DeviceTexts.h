#pragma once
// The devices' vocabulary: detection masks, connection types, categories and
// services, as the device list shows them.
#include <string>

#include "platform/win/Types.h"
#include "tessaro/interface/Codes.h"

namespace devices {
// The detection mask for a connection-type entry; null for no such entry.
struct DetectMask {
    LONG quickBluetooth;  // "Quick Bluetooth search" ticked
    LONG fullBluetooth;   // not ticked
};
const DetectMask* MaskForEntry(int entry);

const char* ConnectionText(LONG type);
const char* CategoryText(LONG category);

struct ServicesRule {
    const char* text;
    bool send;
    bool connect;
};
const ServicesRule& RuleForServices(SHORT services);

constexpr LONG kCategoryAppleIpod = tessaro::category::kAppleIpod;
// iPod models that may be used in photoalbum mode.
bool PhotoalbumModel(LONG model);
// iPod models that can neither take sends in texts mode nor new playlists.
constexpr bool RestrictedModel(LONG model) {
    return model == 12 || model == 16;
}
}  // namespace devices

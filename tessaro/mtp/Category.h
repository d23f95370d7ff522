#pragma once
// The device category of an MTP device, from what it is: an Android phone,
// else the maker and product names libmtp's table and the device give.
#include <cstdint>
#include <string>

#include "platform/win/Types.h"

namespace tessaro::mtp {
constexpr LONG kAndroid = 21;
// The quirk flags libmtp's table gives every Android device (no
// SendObjectPropList, long timeouts, a reset on closing).
constexpr uint32_t kAndroidQuirks = 0x00008000u | 0x08000000u | 0x10000000u;

struct Kind {
    const char* maker;    // lower case, found in the maker's name
    const char* product;  // lower case, found in the product's name; "" any
    LONG category;
};
// The first match wins: particular products before their maker.
inline constexpr Kind kKinds[] = {
    {"samsung", "yp-", 11},    // Samsung YP players
    {"samsung", "wave", 22},   // Bada phones
    {"samsung", "", 16},       //
    {"sandisk", "e200", 9},    //
    {"sandisk", "", 15},       //
    {"creative", "zen", 14},   //
    {"archos", "", 7},         //
    {"iriver", "", 8},         //
    {"cowon", "", 12},         //
    {"nokia", "", 1},          // phones of makers before Android
    {"motorola", "", 1},       //
    {"sony ericsson", "", 1},  //
    {"research in motion", "", 1},
    {"blackberry", "", 1},
};

// Any other device (a camera, a player of another maker) is a plain "Device".
LONG CategoryOf(bool android, const std::string& maker, const std::string& product);
}  // namespace tessaro::mtp

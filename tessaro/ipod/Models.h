#pragma once
// The model codes an iPod answers to GetModel, from libgpod's generation of
// the model its SysInfo names. The program offers the photo album mode only
// for codes of one set and forbids some writing for the screenless ones, so
// every generation falls in exactly the set its hardware belongs to.
#include "tessaro/ipod/Gpod.h"

namespace tessaro::ipod {
struct ModelCode {
    Itdb_IpodGeneration generation;
    LONG code;
    const char* name;  // libgpod's name of the generation
};

// Shows photos: 7, 8, 9, 11, 13, 14, 15, 17, 241, 242. No screen: 12, 16.
// Any other screen: 1 to 6, 10.
inline constexpr ModelCode kModelCodes[] = {
    {ITDB_IPOD_GENERATION_UNKNOWN, 0, "Unknown iPod"},
    {ITDB_IPOD_GENERATION_FIRST, 1, "iPod 1st Gen."},
    {ITDB_IPOD_GENERATION_SECOND, 2, "iPod 2nd Gen."},
    {ITDB_IPOD_GENERATION_THIRD, 3, "iPod 3rd Gen."},
    {ITDB_IPOD_GENERATION_FOURTH, 4, "iPod 4th Gen."},
    {ITDB_IPOD_GENERATION_MOBILE, 5, "iPod Mobile (ROKR)"},
    {ITDB_IPOD_GENERATION_MINI_1, 6, "iPod mini 1st Gen."},
    {ITDB_IPOD_GENERATION_MINI_2, 10, "iPod mini 2nd Gen."},
    {ITDB_IPOD_GENERATION_PHOTO, 7, "iPod Photo"},
    {ITDB_IPOD_GENERATION_VIDEO_1, 8, "iPod Video 1st Gen. (5G)"},
    {ITDB_IPOD_GENERATION_VIDEO_2, 9, "iPod Video 2nd Gen. (5.5G)"},
    {ITDB_IPOD_GENERATION_NANO_1, 11, "iPod nano 1st Gen."},
    {ITDB_IPOD_GENERATION_NANO_2, 13, "iPod nano 2nd Gen."},
    {ITDB_IPOD_GENERATION_CLASSIC_1, 14, "iPod Classic 1st Gen."},
    {ITDB_IPOD_GENERATION_CLASSIC_2, 14, "iPod Classic 2nd Gen."},
    {ITDB_IPOD_GENERATION_CLASSIC_3, 14, "iPod Classic 3rd Gen."},
    {ITDB_IPOD_GENERATION_NANO_3, 15, "iPod nano 3rd Gen."},
    {ITDB_IPOD_GENERATION_NANO_4, 17, "iPod nano 4th Gen."},
    {ITDB_IPOD_GENERATION_NANO_5, 241, "iPod nano 5th Gen."},
    {ITDB_IPOD_GENERATION_NANO_6, 241, "iPod nano 6th Gen."},
    {ITDB_IPOD_GENERATION_TOUCH_1, 242, "iPod touch 1st Gen."},
    {ITDB_IPOD_GENERATION_TOUCH_2, 242, "iPod touch 2nd Gen."},
    {ITDB_IPOD_GENERATION_TOUCH_3, 242, "iPod touch 3rd Gen."},
    {ITDB_IPOD_GENERATION_TOUCH_4, 242, "iPod touch 4th Gen."},
    {ITDB_IPOD_GENERATION_IPHONE_1, 242, "iPhone"},
    {ITDB_IPOD_GENERATION_IPHONE_2, 242, "iPhone 3G"},
    {ITDB_IPOD_GENERATION_IPHONE_3, 242, "iPhone 3GS"},
    {ITDB_IPOD_GENERATION_IPHONE_4, 242, "iPhone 4"},
    {ITDB_IPOD_GENERATION_IPAD_1, 242, "iPad"},
    {ITDB_IPOD_GENERATION_SHUFFLE_1, 12, "iPod shuffle 1st Gen."},
    {ITDB_IPOD_GENERATION_SHUFFLE_2, 12, "iPod shuffle 2nd Gen."},
    {ITDB_IPOD_GENERATION_SHUFFLE_3, 16, "iPod shuffle 3rd Gen."},
    {ITDB_IPOD_GENERATION_SHUFFLE_4, 16, "iPod shuffle 4th Gen."},
};

constexpr const ModelCode& ModelOf(Itdb_IpodGeneration generation) {
    for (const ModelCode& model : kModelCodes)
        if (model.generation == generation) return model;
    return kModelCodes[0];
}

constexpr bool ShowsPhotos(LONG code) {
    for (LONG photo : {7, 8, 9, 11, 13, 14, 15, 17, 241, 242})
        if (code == photo) return true;
    return false;
}
constexpr bool HasNoScreen(LONG code) {
    return code == 12 || code == 16;
}

// The shuffles keep a second database, iTunesSD, that they play from.
constexpr bool UsesShuffleDb(Itdb_IpodGeneration generation) {
    return generation == ITDB_IPOD_GENERATION_SHUFFLE_1 ||
           generation == ITDB_IPOD_GENERATION_SHUFFLE_2 ||
           generation == ITDB_IPOD_GENERATION_SHUFFLE_3 ||
           generation == ITDB_IPOD_GENERATION_SHUFFLE_4;
}
}  // namespace tessaro::ipod

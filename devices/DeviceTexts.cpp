/*
 * Translates the component's numeric codes into list texts, detection masks and button
 * permissions. Codes have gaps, so Find searches the tables by code, and each caller supplies its
 * own fallback when nothing matches. The masks are the exception: they are taken by position.
 * Results point into constant tables, so callers may keep them and must not free them.
 */
#include "devices/DeviceTexts.h"

#include <algorithm>
#include <iterator>

namespace devices {
namespace {
template <typename Text>
struct Coded {
    LONG code;
    Text text;
};

// The order is that of the connection-type entries: entry 3 gives {4, 4}. Moving a row changes
// what an entry detects.
constexpr DetectMask kMasks[] = {
    {0, 4096}, {1, 4097}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {64, 64},
};

constexpr Coded<const char*> kConnectionTexts[] = {
    {0, "All"},
    {1, "Bluetooth"},
    {2, "Infrared"},
    {4, "USB-UMS (MSC)"},
    {8, "USB-MTP"},
    {16, "USB-ActiveSync"},
    {64, "USB-iPhone/iPod touch"},
    {255, "Other"},
};

constexpr Coded<const char*> kCategoryTexts[] = {
    {1, "Mobile phone"},
    {2, "Pocket PC"},
    {3, "Flash card"},
    {4, "Sony PlayStation Portable"},
    {5, "Infrared device"},
    {6, "Apple iPod"},
    {7, "Archos device"},
    {8, "iRiver device"},
    {9, "SanDisk Sansa e200 series"},
    {10, "Epson P device"},
    {11, "Samsung YP device"},
    {12, "Cowon iAudio device"},
    {13, "BlackBerry SD card"},
    {14, "Creative ZEN"},
    {15, "SanDisk Sansa"},
    {16, "Samsung device"},
    {17, "Apple iPhone/iPod touch/iPad"},
    {18, "Apple iPhone"},
    {19, "Apple iPod touch"},
    {20, "Apple iPad"},
    {21, "Android device"},
    {22, "Samsung Bada-phone"},
};

// The two flags enable sending and connecting, in that order: code 1 allows only sending, 16 only
// connecting, 17 both.
constexpr Coded<ServicesRule> kServices[] = {
    {1, {"Object Push", true, false}},
    {16, {"File Transfer", false, true}},
    {17, {"Object Push + File Transfer", true, true}},
};
constexpr ServicesRule kUnknownServices{"Unknown", false, false};

constexpr LONG kPhotoalbumModels[] = {7, 8, 9, 11, 13, 14, 15, 17, 241, 242};

// Null means no such code, which keeps a miss distinct from any stored value.
template <typename Text, size_t N>
const Text* Find(const Coded<Text> (&table)[N], LONG code) {
    for (const auto& row : table)
        if (row.code == code) return &row.text;
    return nullptr;
}
}  // namespace

const DetectMask* MaskForEntry(int entry) {
    return entry >= 0 && entry < static_cast<int>(std::size(kMasks)) ? &kMasks[entry] : nullptr;
}

const char* ConnectionText(LONG type) {
    const auto* text = Find(kConnectionTexts, type);
    return text ? *text : "Unknown";
}

const char* CategoryText(LONG category) {
    const auto* text = Find(kCategoryTexts, category);
    return text ? *text : "Device";
}

// An unlisted code, such as 0, gets the "Unknown" rule, which allows neither sending nor
// connecting.
const ServicesRule& RuleForServices(SHORT services) {
    const auto* rule = Find(kServices, services);
    return rule ? *rule : kUnknownServices;
}

bool PhotoalbumModel(LONG model) {
    return std::find(std::begin(kPhotoalbumModels), std::end(kPhotoalbumModels), model) !=
           std::end(kPhotoalbumModels);
}
}  // namespace devices

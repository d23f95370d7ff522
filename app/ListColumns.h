#pragma once
// The columns of the window's three lists, as the window first sets them up,
// and the pair an Apple iPod's library listing shows in place of the storage
// pair (columns 2 and 3 of the item list).
#include "platform/ui/Defs.h"

namespace columns {
struct Column {
    const char* title;
    int width;
    int format = LVCFMT_LEFT;
};

constexpr Column kDevices[] = {
    {"Mobile device's name", 185}, {"Connection", 72}, {"Status", 78}, {"Category", 120},
    {"Supported services", 150},
};
constexpr Column kItems[] = {
    {"Item's type", 105},
    {"Item's name", 125},
    {"Memory's type", 84},
    {"User access", 72},
    {"Size (bytes)", 92, LVCFMT_RIGHT},
    {"Date Modified", 115},
};
constexpr Column kMemories[] = {
    {"Memory's name", 94},
    {"Total space (Kbytes)", 112, LVCFMT_RIGHT},
    {"Used space (Kbytes)", 112, LVCFMT_RIGHT},
    {"Free space (Kbytes)", 112, LVCFMT_RIGHT},
};

// Columns 2 and 3 of the item list, by what the connection lists.
constexpr int kSwappedItemColumn = 2;
constexpr Column kStorageItemColumns[2] = {kItems[2], kItems[3]};
constexpr Column kLibraryItemColumns[2] = {{"Extension", 72}, {"Memory's type", 84}};
}  // namespace columns

/*
 * Finds an item's properties by a linear search over a constant table that ends in a fallback row,
 * so every code yields a valid reference that callers may keep.
 */
#include "browser/ItemTypes.h"

#include <iterator>

namespace browser {
namespace {
constexpr ItemType kItemTypes[] = {
    {1, "FOLDER", false, true, true},
    {2, "FILE", true, true, true},
    {3, "PLAYLIST", false, true, true},
    {4, "MASTER PLAYLIST", false, false, true},
    {5, "PODCAST PLAYLIST", false, true, false},
    {6, "SMART PLAYLIST", false, true, true},
    {7, "TRACK", true, true, true},
    {8, "PODCAST", true, true, true},
    {9, "AUDIO TRACK", true, true, true},
    {10, "VIDEO TRACK", true, true, true},
    {11, "VIDEO PODCAST", true, true, true},
    {12, "AUDIOBOOK", true, true, true},
    {13, "MUSIC VIDEO", true, true, true},
    {14, "TV SHOW", true, true, true},
    {15, "PHOTOALBUM", false, true, true},
    {16, "PHOTO LIBRARY", false, false, true},
    {17, "IMAGE", true, true, true},
    // Any other code: the last row, whatever its code field says.
    {0, "UNKNOWN", false, true, true},
};
// Leaves out the fallback row: 18 rows give 17, both the search limit and the fallback's index.
// New kinds therefore go above that row.
constexpr size_t kKnown = std::size(kItemTypes) - 1;
}  // namespace

const ItemType& ItemTypeFor(LONG code) {
    for (size_t i = 0; i < kKnown; ++i)
        if (kItemTypes[i].code == code) return kItemTypes[i];
    return kItemTypes[kKnown];
}
}  // namespace browser

#pragma once
// What a connection shows: the storage's folders, or one part of an Apple
// iPod's media library alone.
#include "devices/DeviceTexts.h"

namespace browser {
enum class Listing { Storage, Playlists, Photoalbums };

// Only playlists alone or photoalbums alone change the listing; any other
// mode, combinations included, shows the device like any other.
constexpr Listing ListingFor(LONG category, SHORT libraryMode) {
    if (category != devices::kCategoryAppleIpod) return Listing::Storage;
    if (libraryMode == 2) return Listing::Playlists;
    if (libraryMode == 4) return Listing::Photoalbums;
    return Listing::Storage;
}

// The wording of a prompt for each listing.
struct ListingTexts {
    const char* selectToEnter;
    const char* enterNewName;
};
constexpr ListingTexts TextsFor(Listing listing) {
    switch (listing) {
        case Listing::Playlists:
            return {"Please, select the playlist.", "Please, enter the new playlist's name."};
        case Listing::Photoalbums:
            return {"Please, select the photoalbum.", "Please, enter the new photoalbum's name."};
        case Listing::Storage:
            break;
    }
    return {"Please, select the directory.", "Please, enter the new folder's name."};
}
}  // namespace browser

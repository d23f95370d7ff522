#pragma once
// The library modes a connection or a send asks for, and the databases that
// serve them.
#include "tessaro/ipod/Gpod.h"

namespace tessaro::ipod {
constexpr LONG kFolders = 1;
constexpr LONG kPlaylists = 2;
constexpr LONG kPhotoAlbums = 4;
constexpr LONG kTexts = 8;
// The folder of the iPod that holds its notes.
constexpr const char* kNotesFolder = "Notes";

// The databases a connection (or a send) works on.
struct Library {
    LONG mode = 0;
    MediaDb media;
    PhotoDb photos;
    bool mediaBackedUp = false;
    bool photosBackedUp = false;
};
}  // namespace tessaro::ipod

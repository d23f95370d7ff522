#pragma once
// The library modes a connection or a send asks for, and the databases that
// serve them.
#include "tessaro/interface/Codes.h"
#include "tessaro/ipod/Gpod.h"

namespace tessaro::ipod {
using library::kFolders;
using library::kPhotoAlbums;
using library::kPlaylists;
using library::kTexts;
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

#pragma once
// The iPod's Photo Database: read only after a child process has parsed it
// unharmed (libgpod crashes on some damaged files), written with a backup of
// what it was, and made anew on request; images copied out as BMP files.
#include <ctime>
#include <string>

#include "platform/win/Types.h"
#include "tessaro/Progress.h"
#include "tessaro/ipod/Gpod.h"

namespace tessaro::ipod {
// The oldest Photo Database version read here (iTunes 4.9).
constexpr uint32_t kOldestPhotoDbVersion = 2;
// How long the child may take over a parse before it counts as hung.
constexpr int kPhotoParseLimitMs = 10000;
// Room a photo needs on the iPod for its thumbnails, at the most.
constexpr uint64_t kRoomPerPhoto = 2 * 1024 * 1024;

// Reads the Photo Database under `mp`. An iPod that never held photos has an
// empty one. 0, or 276 (the Photos folder without its database), 277
// (unreadable), 279 (damaged, or the parse crashed or hung), 280 (too old).
LONG LoadPhotoDb(const std::string& mp, Progress& progress, PhotoDb& out);

// Writes it, backing the old one up on the first write of a connection (281);
// 28 when the photos being added may not fit, 278 when the write fails.
LONG SavePhotoDb(Itdb_PhotoDB* db, const std::string& mp, bool& backedUp, int newPhotos);

// A new, empty Photo Database over whatever is there; the thumbnails it can
// no longer list are removed.
LONG RecreatePhotoDb(const std::string& mp);

// Whether a local file is an image the iPod can show.
bool IsImage(const std::string& path);

// When the photo was taken, as Unix time (0 when the database has no time).
time_t PhotoTaken(const Itdb_Artwork* photo);

// The largest picture the iPod keeps of a photo, as a 24-bit BMP file.
std::string ImageAsBmp(Itdb_PhotoDB* db, Itdb_Artwork* photo);
}  // namespace tessaro::ipod

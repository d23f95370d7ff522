#pragma once
// The iPod's media database (iTunesDB, and iTunesSD on a shuffle): read with
// what is wrong with it told apart, written with a backup of what it was, and
// made anew on request.
#include <string>

#include "platform/win/Types.h"
#include "tessaro/ipod/Gpod.h"

namespace tessaro::ipod {
// The oldest database version read here (iTunes 4.9).
constexpr uint32_t kOldestMediaDbVersion = 0x0d;

// Reads the database under mount point `mp`: 0, or 258 (missing), 260
// (unreadable), 264 (not a database, or damaged), 266 (too old); on a
// shuffle also 259, 261, 265 for its iTunesSD.
LONG LoadMediaDb(const std::string& mp, Itdb_IpodGeneration generation, MediaDb& out);

// Writes the database. The first write of a connection backs the old files
// up first (267, 268 when that fails); then 0, 28 (full disk) or 262 / 263.
// A failed write leaves the old database in place.
LONG SaveMediaDb(Itdb_iTunesDB* db, Itdb_IpodGeneration generation, bool& backedUp);

// Writes a new, empty database (a master and a podcast playlist) over
// whatever is there, and removes the media files it can no longer list.
LONG RecreateMediaDb(const std::string& mp, const std::string& name,
                     Itdb_IpodGeneration generation);

// The item type of a playlist and of a track.
SHORT PlaylistType(const Itdb_Playlist* playlist);
SHORT TrackType(const Itdb_Track* track);

// A track's file on the iPod as a path from the mount point ("/iPod_Control/
// Music/F01/ABCD.mp3"); empty when the database names none or names one
// outside the music folders.
std::string TrackPath(const Itdb_Track* track);
}  // namespace tessaro::ipod

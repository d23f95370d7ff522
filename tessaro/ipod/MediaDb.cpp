#include "tessaro/ipod/MediaDb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tessaro/Codes.h"
#include "tessaro/ipod/Models.h"
#include "tessaro/ipod/Store.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro::ipod {
namespace {
namespace stdfs = std::filesystem;

uint32_t Le32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

stdfs::path ITunesFolder(const std::string& mp) {
    return stdfs::path(mp) / "iPod_Control" / "iTunes";
}

// The shuffles of the third generation on write an iTunesSD that starts
// "bdhs"; the older ones a header of at least 18 bytes.
LONG CheckShuffleDb(const std::string& mp, Itdb_IpodGeneration generation) {
    const Text path(itdb_get_itunessd_path(mp.c_str()));
    if (!path) return result::kShuffleDbMissing;
    unsigned char head[18] = {};
    const ssize_t n = ReadHead(path.get(), head, sizeof head);
    if (n < 0) return result::kShuffleDbUnreadable;
    const bool newer = generation == ITDB_IPOD_GENERATION_SHUFFLE_3 ||
                       generation == ITDB_IPOD_GENERATION_SHUFFLE_4;
    if (newer ? (n < 4 || std::memcmp(head, "bdhs", 4) != 0) : n < 18)
        return result::kShuffleDbWrongFormat;
    return result::kOk;
}

Itdb_Playlist* NewPlaylist(Itdb_iTunesDB* db, const char* name) {
    Itdb_Playlist* playlist = itdb_playlist_new(name, FALSE);
    itdb_playlist_add(db, playlist, -1);
    return playlist;
}
}  // namespace

LONG LoadMediaDb(const std::string& mp, Itdb_IpodGeneration generation, MediaDb& out) {
    const Text path(itdb_get_itunesdb_path(mp.c_str()));
    if (!path) return result::kMediaDbMissing;
    // libgpod never reports the version, and says nothing of many damaged
    // files: the header is read here first.
    unsigned char head[20] = {};
    const ssize_t n = ReadHead(path.get(), head, sizeof head);
    if (n < 0) return result::kMediaDbUnreadable;
    if (n < static_cast<ssize_t>(sizeof head) || std::memcmp(head, "mhbd", 4) != 0)
        return result::kMediaDbWrongFormat;
    if (Le32(head + 16) < kOldestMediaDbVersion) return result::kMediaDbOldVersion;
    if (UsesShuffleDb(generation))
        if (const LONG shuffle = CheckShuffleDb(mp, generation)) return shuffle;

    // libgpod reads more files by name, blocking: none may be a FIFO.
    if (HoldsSpecialFiles(mp,
                          {"iPod_Control/Device", "iPod_Control/iTunes", "iPod_Control/Artwork"}))
        return result::kMediaDbUnreadable;
    ErrorSlot error;
    MediaDb db(itdb_parse(mp.c_str(), error.out()));
    if (!db) {
        const bool unreadable = error.get() && error.get()->domain == G_FILE_ERROR;
        return unreadable ? result::kMediaDbUnreadable : result::kMediaDbWrongFormat;
    }
    error.Drop();  // on some damaged files libgpod has freed it already
    if (itdb_playlist_mpl(db.get()) == nullptr) return result::kMediaDbWrongFormat;
    // Smart playlists hold what their rules take, as every write stores them:
    // what another program stored may be out of date.
    itdb_spl_update_all(db.get());
    out = std::move(db);
    return result::kOk;
}

LONG SaveMediaDb(Itdb_iTunesDB* db, Itdb_IpodGeneration generation, bool& backedUp) {
    const std::string mp = TextOr(itdb_get_mountpoint(db));
    if (mp.empty()) return result::kMediaDbWriteFailed;
    const stdfs::path folder = ITunesFolder(mp);
    if (!backedUp) {
        if (!BackUp(folder, "iTunesDB")) return result::kMediaDbBackupFailed;
        if (UsesShuffleDb(generation) && !BackUp(folder, "iTunesSD"))
            return result::kShuffleDbBackupFailed;
        backedUp = true;
    }
    itdb_spl_update_all(db);
    ErrorSlot error;
    if (!itdb_write(db, error.out())) {
        const GError* e = error.get();
        if (e && e->domain == G_FILE_ERROR && (e->code == G_FILE_ERROR_NOSPC))
            return result::kMemoryFull;
        if (e && e->message && std::strstr(e->message, "iTunesSD"))
            return result::kShuffleDbWriteFailed;
        return result::kMediaDbWriteFailed;
    }
    return result::kOk;
}

LONG RecreateMediaDb(const std::string& mp, const std::string& name,
                     Itdb_IpodGeneration generation) {
    MediaDb db(itdb_new());
    itdb_set_mountpoint(db.get(), mp.c_str());
    itdb_playlist_set_mpl(NewPlaylist(db.get(), name.empty() ? "iPod" : name.c_str()));
    itdb_playlist_set_podcasts(NewPlaylist(db.get(), "Podcasts"));
    // The damaged files themselves are what was there: no backup of them.
    bool backedUp = true;
    std::error_code ec;
    stdfs::create_directories(ITunesFolder(mp), ec);
    // Whatever stands where a database file belongs and is not one goes; a
    // file is replaced whole when the new one is written.
    for (const char* file : {"iTunesDB", "iTunesSD"}) {
        const stdfs::path path = ITunesFolder(mp) / file;
        if (stdfs::exists(stdfs::symlink_status(path, ec)) &&
            !stdfs::is_regular_file(stdfs::symlink_status(path, ec)))
            stdfs::remove_all(path, ec);
    }
    if (const LONG saved = SaveMediaDb(db.get(), generation, backedUp)) return saved;
    // The files the old database listed can no longer be reached.
    const Text music(itdb_get_music_dir(mp.c_str()));
    if (music) RemoveFilesBelow(music.get(), 1);
    return result::kOk;
}

SHORT PlaylistType(const Itdb_Playlist* playlist) {
    auto* pl = const_cast<Itdb_Playlist*>(playlist);
    if (itdb_playlist_is_mpl(pl)) return item::kMasterPlaylist;
    if (itdb_playlist_is_podcasts(pl)) return item::kPodcastPlaylist;
    if (pl->is_spl) return item::kSmartPlaylist;
    return item::kPlaylist;
}

SHORT TrackType(const Itdb_Track* track) {
    const guint32 kind = track->mediatype;
    if ((kind & ITDB_MEDIATYPE_VIDEO_PODCAST) == ITDB_MEDIATYPE_VIDEO_PODCAST)
        return item::kVideoPodcast;
    if (kind & ITDB_MEDIATYPE_PODCAST) return item::kPodcast;
    if (kind & ITDB_MEDIATYPE_AUDIOBOOK) return item::kAudiobook;
    if (kind & ITDB_MEDIATYPE_MUSICVIDEO) return item::kMusicVideo;
    if (kind & ITDB_MEDIATYPE_TVSHOW) return item::kTvShow;
    if (kind & ITDB_MEDIATYPE_MOVIE) return item::kVideoTrack;
    if (kind & ITDB_MEDIATYPE_AUDIO) return item::kAudioTrack;
    return item::kTrack;
}

std::string TrackPath(const Itdb_Track* track) {
    if (track->ipod_path == nullptr || *track->ipod_path == '\0') return {};
    std::string path = track->ipod_path;
    for (char& c : path)
        if (c == ':') c = '/';
    if (path.front() != '/') path.insert(path.begin(), '/');
    return ConfinedPath(path) ? path : std::string();
}
}  // namespace tessaro::ipod

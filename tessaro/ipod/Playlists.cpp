// The playlists of an iPod's media library and the tracks in them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "tessaro/Codes.h"
#include "tessaro/OleDate.h"
#include "tessaro/ipod/IpodDevice.h"
#include "tessaro/ipod/MediaDb.h"
#include "tessaro/ipod/Store.h"
#include "tessaro/ipod/Tags.h"

namespace tessaro::ipod {
// Pairs each playlist with a pointer to libgpod's own record, which stays good only while that
// record is in the loaded database. With no media database the listing is left as it came.
void IpodDevice::ListPlaylists(Listing& listing) const {
    if (!library_.media) return;
    for (Itdb_Playlist* pl : Members<Itdb_Playlist>(library_.media->playlists)) {
        Item item;
        item.rawName = TextOr(pl->name);
        item.type = PlaylistType(pl);
        // What its level lists: the database's own count of a podcast
        // playlist also counts the groups its episodes are shown in.
        item.size = g_list_length(pl->members);
        item.modified = OleDateFromUnix(pl->timestamp);
        listing.Add(std::move(item), {Ref::kPlaylist, pl});
    }
}

// Lists the playlist now open, so `playlist_` must be set before the call.
void IpodDevice::ListTracks(Listing& listing) const {
    for (Itdb_Track* track : Members<Itdb_Track>(playlist_->members)) {
        Item item;
        item.rawName = TextOr(track->title);
        item.type = TrackType(track);
        item.size = track->size;
        // A modification time of 0 counts as not set, and the time the track was added stands in
        // for it.
        item.modified =
            OleDateFromUnix(track->time_modified ? track->time_modified : track->time_added);
        item.path = TrackPath(track);
        listing.Add(std::move(item), {Ref::kTrack, track});
    }
}

// The limit is 255 bytes, not characters. The playlist joins the loaded database before SaveMedia
// and is taken out again if that fails, so memory does not show a playlist the iPod never got.
LONG IpodDevice::CreatePlaylist(const std::string& name) {
    if (name.empty() || name.size() > 255) return result::kAddPlaylistFailed;
    if (itdb_playlist_by_name(library_.media.get(), const_cast<gchar*>(name.c_str())))
        return result::kAlreadyExists;
    Itdb_Playlist* playlist = itdb_playlist_new(name.c_str(), FALSE);
    itdb_playlist_add(library_.media.get(), playlist, -1);
    if (const LONG saved = SaveMedia()) {
        // Removing also frees the playlist, so `playlist` must not be used after this.
        itdb_playlist_remove(playlist);
        return saved;
    }
    return List();
}

LONG IpodDevice::RenamePlaylist(Itdb_Playlist* playlist, const std::string& name) {
    if (name.empty() || name.size() > 255 || itdb_playlist_is_mpl(playlist) ||
        itdb_playlist_is_podcasts(playlist))
        return result::kRenamePlaylistFailed;
    Itdb_Playlist* same =
        itdb_playlist_by_name(library_.media.get(), const_cast<gchar*>(name.c_str()));
    // Finding the playlist itself is no clash: giving it the name it already has goes through.
    if (same != nullptr && same != playlist) return result::kAlreadyExists;
    // `old` takes over the former string: it is freed on return after a good save, or handed back
    // to the playlist by release() after a failed one.
    Text old(playlist->name);
    playlist->name = g_strdup(name.c_str());
    if (const LONG saved = SaveMedia()) {
        g_free(playlist->name);
        playlist->name = old.release();
        return saved;
    }
    return List();
}

// Swaps the title as RenamePlaylist swaps a name, and puts the old one back if the save fails.
// Titles may repeat, so no other track is looked up.
LONG IpodDevice::RenameTrack(Itdb_Track* track, const std::string& name) {
    if (name.empty() || name.size() > 255) return result::kRenameTrackFailed;
    Text old(track->title);
    track->title = g_strdup(name.c_str());
    if (const LONG saved = SaveMedia()) {
        g_free(track->title);
        track->title = old.release();
        return saved;
    }
    return List();
}

// Only the list goes: its tracks stay in the library with their files. libgpod frees the record,
// so the caller's pointer is dead afterwards, whatever SaveMedia returns.
LONG IpodDevice::DeletePlaylist(Itdb_Playlist* playlist) {
    if (itdb_playlist_is_mpl(playlist)) return result::kDeletePlaylistFailed;
    itdb_playlist_remove(playlist);
    return SaveMedia();
}

LONG IpodDevice::DeleteTrack(Itdb_Track* track) {
    // From the master playlist the track goes altogether; from another, only from it.
    if (itdb_playlist_is_mpl(playlist_)) return RemoveTrack(track);
    itdb_playlist_remove_track(playlist_, track);
    return SaveMedia();
}

LONG IpodDevice::RemoveTrack(Itdb_Track* track) {
    // The file goes first: a file that cannot be removed leaves the track whole.
    const std::string path = TrackPath(track);
    if (!path.empty()) {
        std::string name;
        fs::UniqueFd folder = OpenParent(root_.get(), path, name);
        // A file already gone (ENOENT) counts as removed, so a track whose file is missing can
        // still be deleted.
        if (folder.valid() && ::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
            return Failure(result::kDeleteTrackFailed);
    }
    // One call takes out one entry, and a playlist may hold a track twice, hence the inner loop.
    // Every entry must be gone before itdb_track_remove frees the track, or a playlist would point
    // at freed memory.
    for (Itdb_Playlist* pl : Members<Itdb_Playlist>(library_.media->playlists))
        while (itdb_playlist_contains_track(pl, track)) itdb_playlist_remove_track(pl, track);
    itdb_track_remove(track);
    return SaveMedia();
}

// Checks the source before touching the database, then adds the track in memory, copies the file,
// finalizes and saves, in that order. A null `playlist` adds to the master playlist alone.
LONG IpodDevice::AddTrack(Library& library, const std::string& localPath, Itdb_Playlist* playlist,
                          Progress& progress) {
    TrackTags tags;
    if (!ReadTrackTags(localPath, tags)) return result::kNotSupported;
    fs::UniqueFd source(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return result::kOpenSourceFailed;
    Itdb_iTunesDB* db = library.media.get();
    Itdb_Playlist* master = itdb_playlist_mpl(db);
    Itdb_Track* track = itdb_track_new();
    track->title = g_strdup(tags.title.c_str());
    track->artist = g_strdup(tags.artist.c_str());
    track->album = g_strdup(tags.album.c_str());
    track->filetype = g_strdup(tags.fileType.c_str());
    track->tracklen = tags.milliseconds;
    track->size = static_cast<guint32>(st.st_size);
    track->mediatype = tags.mediaType;
    // The podcast bit joins the kind found from the file: an MP3 keeps its audio bit too.
    if (playlist != nullptr && itdb_playlist_is_podcasts(playlist))
        track->mediatype |= ITDB_MEDIATYPE_PODCAST;
    track->time_added = track->time_modified = ::time(nullptr);
    // The track must belong to the database before a destination is asked for below: given no
    // mount point, libgpod finds it through the track.
    itdb_track_add(db, track, -1);
    itdb_playlist_add_track(master, track, -1);
    // The master already got the track above and would list it twice; a smart playlist takes its
    // members from its rules.
    if (playlist != nullptr && playlist != master && !playlist->is_spl)
        itdb_playlist_add_track(playlist, track, -1);
    // Until the database is written, the track is undone on any failure.
    auto undo = [&](LONG code) {
        for (Itdb_Playlist* pl : Members<Itdb_Playlist>(db->playlists))
            while (itdb_playlist_contains_track(pl, track)) itdb_playlist_remove_track(pl, track);
        itdb_track_remove(track);
        return Failure(code);
    };

    ErrorSlot error;
    // This only chooses a path on the iPod; no data is copied yet.
    const Text destination(
        itdb_cp_get_dest_filename(track, nullptr, localPath.c_str(), error.out()));
    if (!destination) return undo(result::kAddTrackFailed);
    const std::filesystem::path target(destination.get());
    fs::UniqueFd folder(
        ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return undo(result::kAddTrackFailed);
    progress.SetPhase(phase::kSendData);
    {
        // The data gets its final name only at Commit, so a copy that breaks off does not leave
        // half a track under that name.
        fs::TempFile file(folder.get());
        if (!file.valid())
            return undo(fs::WriteFailure(file.error()) == result::kMemoryFull
                            ? result::kMemoryFull
                            : result::kAddTrackFailed);
        const LONG copied = fs::CopyData(source.get(), file.fd(), static_cast<uint64_t>(st.st_size),
                                         progress, [this] { return connected_ && Vanished(); });
        if (copied != result::kOk) return undo(copied);
        if (const LONG committed = file.Commit(target.filename().string(), false))
            return undo(committed == result::kMemoryFull ? committed : result::kAddTrackFailed);
    }
    ErrorSlot finalError;
    // Finalizing records the file's place on the iPod in the track, so the file must already have
    // its final name.
    if (itdb_cp_finalize(track, nullptr, destination.get(), finalError.out()) == nullptr) {
        ::unlinkat(folder.get(), target.filename().c_str(), 0);
        return undo(result::kAddTrackFailed);
    }
    // Past the commit, a failure must also delete the copied file, since no database entry would
    // lead to it.
    if (const LONG saved = SaveOf(library, true)) {
        ::unlinkat(folder.get(), target.filename().c_str(), 0);
        return undo(saved);
    }
    return result::kOk;
}

// `size` is set on success only. An empty path, a link in the file's place or anything but a
// regular file all end as kTrackNotFound.
LONG IpodDevice::OpenTrack(const Itdb_Track* track, fs::UniqueFd& file, uint64_t& size) {
    const std::string path = TrackPath(track);
    std::string name;
    fs::UniqueFd folder = path.empty() ? fs::UniqueFd() : OpenParent(root_.get(), path, name);
    if (folder.valid())
        file.reset(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Failure(result::kTrackNotFound);
    size = static_cast<uint64_t>(st.st_size);
    return result::kOk;
}
}  // namespace tessaro::ipod

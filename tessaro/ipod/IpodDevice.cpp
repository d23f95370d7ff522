#include "tessaro/ipod/IpodDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "tessaro/Codes.h"
#include "tessaro/OleDate.h"
#include "tessaro/ipod/MediaDb.h"
#include "tessaro/ipod/Models.h"
#include "tessaro/ipod/PhotoDb.h"
#include "tessaro/ipod/Store.h"
#include "tessaro/ipod/Tags.h"

namespace tessaro::ipod {
namespace {
namespace stdfs = std::filesystem;
constexpr LONG kFolders = 1;
constexpr LONG kPlaylists = 2;
constexpr LONG kPhotoAlbums = 4;
constexpr LONG kTexts = 8;
constexpr size_t kReadBlock = 65536;
constexpr const char* kNotes = "Notes";

class Quiet final : public Progress {
  public:
    void SetPhase(LONG) override {}
    void SetPercent(double) override {}
    bool Cancelled() const override { return false; }
    bool Pause(int) override { return true; }
};

template <typename T>
std::vector<T*> Members(GList* list) {
    std::vector<T*> out;
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(static_cast<T*>(l->data));
    return out;
}

bool IsLibraryAlbum(const Itdb_PhotoAlbum* album) {
    return album->album_type == 1;
}

// A local folder of the component's own for a file being written block by
// block; removed with what it holds.
class LocalTemp {
  public:
    LocalTemp() {
        std::string pattern = (stdfs::temp_directory_path() / "tessaro-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    LocalTemp(const LocalTemp&) = delete;
    LocalTemp& operator=(const LocalTemp&) = delete;
    ~LocalTemp() {
        std::error_code ec;
        if (!path_.empty()) stdfs::remove_all(path_, ec);
    }
    const stdfs::path& path() const { return path_; }

  private:
    stdfs::path path_;
};

// A full local disk is the tester's side failing to write, not the iPod's
// memory being full.
LONG LocalWriteFailure(LONG code) {
    return code == result::kMemoryFull ? result::kWriteDestinationFailed : code;
}

// Writes a copy out to the tester's chosen local path, whole or not at all.
LONG WriteLocalWhole(const std::string& localPath, int source, uint64_t size,
                     const std::string* bytes, Progress& progress) {
    const stdfs::path local(localPath);
    const std::string folderPath =
        local.has_parent_path() ? local.parent_path().string() : std::string(".");
    fs::UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || local.filename().empty()) return result::kCreateDestinationFailed;
    fs::TempFile target(folder.get());
    if (!target.valid())
        return fs::WriteFailure(target.error()) == result::kMemoryFull
                   ? result::kMemoryFull
                   : result::kCreateDestinationFailed;
    if (bytes != nullptr) {
        if (const int err = fs::WriteAll(target.fd(), bytes->data(), bytes->size()))
            return fs::WriteFailure(err);
        progress.SetPercent(100);
    } else if (const LONG copied =
                   fs::CopyData(source, target.fd(), size, progress, [] { return false; })) {
        return copied;
    }
    return target.Commit(local.filename().string(), true);
}

LONG WriteLocal(const std::string& localPath, int source, uint64_t size, const std::string* bytes,
                Progress& progress) {
    return LocalWriteFailure(WriteLocalWhole(localPath, source, size, bytes, progress));
}
}  // namespace

struct IpodDevice::OpenFile {
    bool writing = false;
    fs::UniqueFd reader;
    std::string bytes;  // an image, rendered
    bool fromBytes = false;
    std::unique_ptr<LocalTemp> temp;
    fs::UniqueFd writer;
    std::string name;
    uint64_t size = 0;
    uint64_t done = 0;
    bool atEnd = false;
};

IpodDevice::IpodDevice(DeviceSpec spec, Itdb_IpodGeneration generation)
    : spec_(std::move(spec)), generation_(generation) {}

IpodDevice::~IpodDevice() = default;

bool IpodDevice::Vanished() const {
    return root_.GoneFrom(spec_.folder);
}

bool IpodDevice::IsConnected() const {
    return connected_ && !Vanished();
}

LONG IpodDevice::Failure(LONG code) {
    if (connected_ && Vanished()) {
        connected_ = false;
        return result::kFailed;
    }
    return code;
}

LONG IpodDevice::DetectServices(Progress&) {
    return result::kOk;
}

LONG IpodDevice::Load(Library& library, LONG mode, Progress& progress) {
    library.mode = mode;
    if (mode & kPlaylists) {
        if (const LONG loaded = LoadMediaDb(Mount(), generation_, library.media)) return loaded;
    }
    if ((mode & kPhotoAlbums) && ShowsPhotos(spec_.identity.model)) {
        if (const LONG loaded = LoadPhotoDb(Mount(), progress, library.photos)) return loaded;
    }
    return result::kOk;
}

LONG IpodDevice::Connect(LONG mode, Progress& progress) {
    progress.SetPhase(phase::kHandshake);
    if (mode != kFolders && ((mode & (kPlaylists | kPhotoAlbums | kTexts)) == 0 ||
                             (mode & ~(kPlaylists | kPhotoAlbums | kTexts)) != 0))
        return result::kInvalidValue;
    fs::UniqueFd root(::open(spec_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!root.valid() || ::fstat(root.get(), &st) != 0) return result::kConnectionFailed;
    Library library;
    std::unique_ptr<FolderDevice> folders;
    if (mode == kFolders) {
        folders = std::make_unique<FolderDevice>(spec_);
    } else {
        if (const LONG loaded = Load(library, mode, progress)) {
            if (result::IsDatabaseFault(loaded)) lastFailure_ = loaded;
            return loaded;
        }
        if (mode & kTexts) {
            ::mkdirat(root.get(), kNotes, 0755);
            DeviceSpec notes = spec_;
            notes.folder = spec_.folder / kNotes;
            folders = std::make_unique<FolderDevice>(std::move(notes));
        }
    }
    if (folders) {
        if (const LONG opened = folders->Connect(kFolders, progress)) return opened;
    }
    root_.Hold(std::move(root), st);
    library_ = std::move(library);
    folders_ = std::move(folders);
    mode_ = mode;
    connected_ = true;
    lastFailure_ = 0;
    progress.SetPercent(100);
    return GoToRoot();
}

LONG IpodDevice::Disconnect(Progress& progress) {
    progress.SetPhase(phase::kDisconnect);
    open_.reset();
    // The tester may pull the drive as soon as this succeeds: what was written
    // must be on it by then. On a failed flush the device stays connected.
    if (spec_.removable && connected_ && !Vanished() && ::syncfs(root_.get()) != 0)
        return result::kFailed;
    if (folders_) folders_->Disconnect(progress);
    folders_.reset();
    refs_.clear();
    items_ = std::make_shared<const std::vector<Item>>();
    playlist_ = nullptr;
    album_ = nullptr;
    library_ = Library();
    root_.reset();
    connected_ = false;
    mode_ = 0;
    progress.SetPercent(100);
    return result::kOk;
}

std::vector<Memory> IpodDevice::Memories() const {
    struct statvfs vfs {};
    if (!root_.valid() || ::fstatvfs(root_.get(), &vfs) != 0) return {};
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return {Memory{spec_.memory, (vfs.f_blocks - vfs.f_bfree) * unit / 1024,
                   vfs.f_bavail * unit / 1024}};
}

LONG IpodDevice::RecreateDatabase(Progress& progress) {
    progress.SetPhase(phase::kDeleteData);
    if (lastFailure_ == 0) return result::kOk;  // nothing found wrong to mend
    const LONG made = result::IsPhotoDbFault(lastFailure_)
                          ? RecreatePhotoDb(Mount())
                          : RecreateMediaDb(Mount(), spec_.identity.name, generation_);
    if (made == result::kOk) lastFailure_ = 0;
    progress.SetPercent(100);
    return made;
}

IpodDevice::ItemList IpodDevice::Items() const {
    return Folders() && folders_ ? folders_->Items() : items_;
}

LONG IpodDevice::List() {
    std::vector<Item> items;
    std::vector<Ref> refs;
    auto add = [&](Item item, Ref ref) {
        item.memoryType = spec_.memory;
        if (item.displayName.empty()) item.displayName = fs::DisplayName(item.rawName);
        items.push_back(std::move(item));
        refs.push_back(ref);
    };
    if (where_ == Where::kTop) {
        if (library_.media)
            for (Itdb_Playlist* pl : Members<Itdb_Playlist>(library_.media->playlists)) {
                Item item;
                item.rawName = TextOr(pl->name);
                item.type = PlaylistType(pl);
                item.size = pl->num;
                item.modified = OleDateFromUnix(pl->timestamp);
                add(std::move(item), {Ref::kPlaylist, pl});
            }
        if (library_.photos)
            for (Itdb_PhotoAlbum* album : Members<Itdb_PhotoAlbum>(library_.photos->photoalbums)) {
                Item item;
                item.rawName = TextOr(album->name, IsLibraryAlbum(album) ? "Photo Library" : "");
                item.type = IsLibraryAlbum(album) ? item::kPhotoLibrary : item::kPhotoAlbum;
                item.size = g_list_length(album->members);
                add(std::move(item), {Ref::kAlbum, album});
            }
        if ((mode_ & kTexts) && folders_) {
            folders_->GoToRoot();
            const auto notes = folders_->Items();
            for (size_t i = 0; i < notes->size(); ++i) add((*notes)[i], {Ref::kNote, nullptr, i});
        }
    } else if (where_ == Where::kPlaylist) {
        for (Itdb_Track* track : Members<Itdb_Track>(playlist_->members)) {
            Item item;
            item.rawName = TextOr(track->title);
            item.type = TrackType(track);
            item.size = track->size;
            item.modified =
                OleDateFromUnix(track->time_modified ? track->time_modified : track->time_added);
            item.path = TrackPath(track);
            add(std::move(item), {Ref::kTrack, track});
        }
    } else if (where_ == Where::kAlbum) {
        for (Itdb_Artwork* photo : Members<Itdb_Artwork>(album_->members)) {
            Item item;
            item.rawName = "Photo " + std::to_string(photo->id);
            item.type = item::kImage;
            item.size = photo->artwork_size;
            item.modified = OleDateFromUnix(photo->creation_date);
            add(std::move(item), {Ref::kImage, photo});
        }
    }
    items_ = std::make_shared<const std::vector<Item>>(std::move(items));
    refs_ = std::move(refs);
    return result::kOk;
}

const IpodDevice::Ref* IpodDevice::At(size_t index, Ref::Kind kind) const {
    return index < refs_.size() && refs_[index].kind == kind ? &refs_[index] : nullptr;
}

LONG IpodDevice::GoToRoot() {
    if (mode_ == kFolders) return folders_->GoToRoot();
    where_ = Where::kTop;
    playlist_ = nullptr;
    album_ = nullptr;
    notesDepth_ = 0;
    return List();
}

LONG IpodDevice::GoDown(size_t index) {
    if (mode_ == kFolders) return folders_->GoDown(index);
    if (where_ == Where::kNotes) {
        const LONG down = folders_->GoDown(index);
        if (down == result::kOk) ++notesDepth_;
        return down;
    }
    if (where_ != Where::kTop || index >= refs_.size()) return result::kInvalidValue;
    const Ref& ref = refs_[index];
    if (ref.kind == Ref::kPlaylist) {
        playlist_ = static_cast<Itdb_Playlist*>(ref.object);
        where_ = Where::kPlaylist;
    } else if (ref.kind == Ref::kAlbum) {
        album_ = static_cast<Itdb_PhotoAlbum*>(ref.object);
        where_ = Where::kAlbum;
    } else if (ref.kind == Ref::kNote && (*items_)[index].type == item::kFolder) {
        const LONG down = folders_->GoDown(ref.note);
        if (down != result::kOk) return down;
        where_ = Where::kNotes;
        notesDepth_ = 1;
        return result::kOk;
    } else {
        return result::kInvalidValue;
    }
    return List();
}

LONG IpodDevice::GoUp() {
    if (mode_ == kFolders) return folders_->GoUp();
    if (where_ == Where::kTop) return result::kFailed;
    if (where_ == Where::kNotes && notesDepth_ > 1) {
        const LONG up = folders_->GoUp();
        if (up == result::kOk) --notesDepth_;
        return up;
    }
    return GoToRoot();
}

LONG IpodDevice::Refresh() {
    if (Vanished()) return Failure(result::kFailed);
    if (Folders()) return folders_->Refresh();
    return List();
}

LONG IpodDevice::SaveOf(Library& library, bool media, int newPhotos) {
    const LONG saved =
        media ? SaveMediaDb(library.media.get(), generation_, library.mediaBackedUp)
              : SavePhotoDb(library.photos.get(), Mount(), library.photosBackedUp, newPhotos);
    return Failure(saved);
}

LONG IpodDevice::CreateFolder(const std::string& name) {
    if (Folders()) return folders_->CreateFolder(name);
    if (where_ != Where::kTop) return result::kInvalidValue;
    if (mode_ & kPlaylists) {
        if (name.empty() || name.size() > 255) return result::kAddPlaylistFailed;
        if (itdb_playlist_by_name(library_.media.get(), const_cast<gchar*>(name.c_str())))
            return result::kAlreadyExists;
        Itdb_Playlist* playlist = itdb_playlist_new(name.c_str(), FALSE);
        itdb_playlist_add(library_.media.get(), playlist, -1);
        if (const LONG saved = SaveMedia()) {
            itdb_playlist_remove(playlist);
            return saved;
        }
        return List();
    }
    if (mode_ & kPhotoAlbums) {
        if (!library_.photos) return result::kNotSupported;
        if (name.empty() || name.size() > 255) return result::kBadFolderName;
        if (itdb_photodb_photoalbum_by_name(library_.photos.get(), name.c_str()))
            return result::kAlreadyExists;
        Itdb_PhotoAlbum* album =
            itdb_photodb_photoalbum_create(library_.photos.get(), name.c_str(), -1);
        if (const LONG saved = SavePhotos()) {
            itdb_photodb_photoalbum_remove(library_.photos.get(), album, FALSE);
            return saved;
        }
        return List();
    }
    const LONG made = folders_->CreateFolder(name);
    return made == result::kOk ? List() : made;
}

LONG IpodDevice::Rename(size_t index, const std::string& name) {
    if (Folders()) return folders_->Rename(index, name);
    if (index >= refs_.size()) return result::kInvalidValue;
    const Ref& ref = refs_[index];
    switch (ref.kind) {
        case Ref::kPlaylist: {
            auto* playlist = static_cast<Itdb_Playlist*>(ref.object);
            if (name.empty() || name.size() > 255 || itdb_playlist_is_mpl(playlist) ||
                itdb_playlist_is_podcasts(playlist))
                return result::kRenamePlaylistFailed;
            Itdb_Playlist* same =
                itdb_playlist_by_name(library_.media.get(), const_cast<gchar*>(name.c_str()));
            if (same != nullptr && same != playlist) return result::kAlreadyExists;
            Text old(playlist->name);
            playlist->name = g_strdup(name.c_str());
            if (const LONG saved = SaveMedia()) {
                g_free(playlist->name);
                playlist->name = old.release();
                return saved;
            }
            return List();
        }
        case Ref::kTrack: {
            auto* track = static_cast<Itdb_Track*>(ref.object);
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
        case Ref::kAlbum: {
            auto* album = static_cast<Itdb_PhotoAlbum*>(ref.object);
            if (name.empty() || name.size() > 255 || IsLibraryAlbum(album))
                return result::kRenamePlaylistFailed;
            Itdb_PhotoAlbum* same =
                itdb_photodb_photoalbum_by_name(library_.photos.get(), name.c_str());
            if (same != nullptr && same != album) return result::kAlreadyExists;
            Text old(album->name);
            album->name = g_strdup(name.c_str());
            if (const LONG saved = SavePhotos()) {
                g_free(album->name);
                album->name = old.release();
                return saved;
            }
            return List();
        }
        case Ref::kNote: {
            const LONG renamed = folders_->Rename(ref.note, name);
            return renamed == result::kOk ? List() : renamed;
        }
        case Ref::kImage:
            break;
    }
    return result::kInvalidValue;  // an image has no name of its own
}

LONG IpodDevice::RemoveTrack(Itdb_Track* track) {
    // The file goes first: a file that cannot be removed leaves the track whole.
    const std::string path = TrackPath(track);
    if (!path.empty()) {
        std::string name;
        fs::UniqueFd folder = OpenParent(root_.get(), path, name);
        if (folder.valid() && ::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
            return Failure(result::kDeleteTrackFailed);
    }
    for (Itdb_Playlist* pl : Members<Itdb_Playlist>(library_.media->playlists))
        while (itdb_playlist_contains_track(pl, track)) itdb_playlist_remove_track(pl, track);
    itdb_track_remove(track);
    return SaveMedia();
}

LONG IpodDevice::Delete(size_t index, Progress& progress) {
    if (Folders()) return folders_->Delete(index, progress);
    if (index >= refs_.size()) return result::kInvalidValue;
    progress.SetPhase(phase::kDeleteData);
    const Ref ref = refs_[index];
    LONG outcome = result::kOk;
    switch (ref.kind) {
        case Ref::kPlaylist: {
            auto* playlist = static_cast<Itdb_Playlist*>(ref.object);
            if (itdb_playlist_is_mpl(playlist)) return result::kDeletePlaylistFailed;
            itdb_playlist_remove(playlist);
            outcome = SaveMedia();
            break;
        }
        case Ref::kTrack: {
            auto* track = static_cast<Itdb_Track*>(ref.object);
            if (itdb_playlist_is_mpl(playlist_)) {
                outcome = RemoveTrack(track);
            } else {
                itdb_playlist_remove_track(playlist_, track);
                outcome = SaveMedia();
            }
            break;
        }
        case Ref::kAlbum: {
            auto* album = static_cast<Itdb_PhotoAlbum*>(ref.object);
            if (IsLibraryAlbum(album)) return result::kDeletePlaylistFailed;
            itdb_photodb_photoalbum_remove(library_.photos.get(), album, FALSE);
            outcome = SavePhotos();
            break;
        }
        case Ref::kImage: {
            // From the library the photo goes altogether; from an album, only from it.
            auto* photo = static_cast<Itdb_Artwork*>(ref.object);
            itdb_photodb_remove_photo(library_.photos.get(),
                                      IsLibraryAlbum(album_) ? nullptr : album_, photo);
            outcome = SavePhotos();
            break;
        }
        case Ref::kNote:
            outcome = folders_->Delete(ref.note, progress);
            break;
    }
    List();
    if (outcome == result::kOk) progress.SetPercent(100);
    return outcome;
}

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
    if (playlist != nullptr && itdb_playlist_is_podcasts(playlist))
        track->mediatype |= ITDB_MEDIATYPE_PODCAST;
    track->time_added = track->time_modified = ::time(nullptr);
    itdb_track_add(db, track, -1);
    itdb_playlist_add_track(master, track, -1);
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
    const Text destination(
        itdb_cp_get_dest_filename(track, nullptr, localPath.c_str(), error.out()));
    if (!destination) return undo(result::kAddTrackFailed);
    const stdfs::path target(destination.get());
    fs::UniqueFd folder(
        ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return undo(result::kAddTrackFailed);
    progress.SetPhase(phase::kSendData);
    {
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
    if (itdb_cp_finalize(track, nullptr, destination.get(), finalError.out()) == nullptr) {
        ::unlinkat(folder.get(), target.filename().c_str(), 0);
        return undo(result::kAddTrackFailed);
    }
    if (const LONG saved = SaveOf(library, true)) {
        ::unlinkat(folder.get(), target.filename().c_str(), 0);
        return undo(saved);
    }
    return result::kOk;
}

LONG IpodDevice::AddPhoto(Library& library, const std::string& localPath, Itdb_PhotoAlbum* album) {
    if (!library.photos) return result::kNotSupported;
    if (!IsImage(localPath)) return result::kNotSupported;
    ErrorSlot error;
    Itdb_Artwork* photo =
        itdb_photodb_add_photo(library.photos.get(), localPath.c_str(), -1, 0, error.out());
    if (photo == nullptr) return result::kNotSupported;
    if (album != nullptr && !IsLibraryAlbum(album))
        itdb_photodb_photoalbum_add_photo(library.photos.get(), album, photo, -1);
    if (const LONG saved = SaveOf(library, false, 1)) {
        itdb_photodb_remove_photo(library.photos.get(), nullptr, photo);
        return saved;
    }
    return result::kOk;
}

LONG IpodDevice::Add(Library& library, const std::string& localPath, const std::string& name,
                     Itdb_Playlist* playlist, Itdb_PhotoAlbum* album, Progress& progress) {
    if (::access(localPath.c_str(), R_OK) != 0) return result::kOpenSourceFailed;
    TrackTags tags;
    if ((library.mode & kPlaylists) && library.media && (playlist || !album) &&
        ReadTrackTags(localPath, tags))
        return AddTrack(library, localPath, playlist, progress);
    if ((library.mode & kPhotoAlbums) && library.photos && (album || !playlist) &&
        IsImage(localPath))
        return AddPhoto(library, localPath, album);
    if ((library.mode & kTexts) && !playlist && !album) {
        FolderDevice notes([&] {
            DeviceSpec spec = spec_;
            spec.folder = spec_.folder / kNotes;
            spec.inbox.clear();
            return spec;
        }());
        return notes.Send(localPath, name, kFolders, progress);
    }
    return result::kNotSupported;
}

LONG IpodDevice::CopyIn(const std::string& localPath, const std::string& name, Progress& progress) {
    if (Folders()) return folders_->CopyIn(localPath, name, progress);
    LONG outcome = result::kInvalidValue;
    if (where_ == Where::kPlaylist)
        outcome = Add(library_, localPath, name, playlist_, nullptr, progress);
    else if (where_ == Where::kAlbum)
        outcome = Add(library_, localPath, name, nullptr, album_, progress);
    else
        outcome = Add(library_, localPath, name, nullptr, nullptr, progress);
    List();
    return outcome;
}

LONG IpodDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    if (Folders()) return folders_->CopyOut(index, localPath, progress);
    progress.SetPhase(phase::kReceiveData);
    if (const Ref* ref = At(index, Ref::kTrack)) {
        const std::string path = TrackPath(static_cast<Itdb_Track*>(ref->object));
        std::string name;
        fs::UniqueFd folder = path.empty() ? fs::UniqueFd() : OpenParent(root_.get(), path, name);
        fs::UniqueFd source(
            folder.valid() ? ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                           : -1);
        struct stat st {};
        if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return Failure(result::kTrackNotFound);
        return WriteLocal(localPath, source.get(), static_cast<uint64_t>(st.st_size), nullptr,
                          progress);
    }
    if (const Ref* ref = At(index, Ref::kImage)) {
        const std::string bmp =
            ImageAsBmp(library_.photos.get(), static_cast<Itdb_Artwork*>(ref->object));
        if (bmp.empty()) return Failure(result::kOpenSourceFailed);
        return WriteLocal(localPath, -1, bmp.size(), &bmp, progress);
    }
    if (const Ref* ref = At(index, Ref::kNote))
        return folders_->CopyOut(ref->note, localPath, progress);
    return result::kOpenSourceFailed;
}

LONG IpodDevice::Send(const std::string& localPath, const std::string& name, LONG mode,
                      Progress& progress) {
    progress.SetPhase(phase::kSendName);
    if (mode == kFolders || (mode & (kPlaylists | kPhotoAlbums | kTexts)) == 0) {
        FolderDevice drive(spec_);
        return drive.Send(localPath, name, kFolders, progress);
    }
    // Connected to the library in the same mode: the same databases, listed again after.
    if (IsConnected() && mode_ == mode) {
        const LONG sent = Add(library_, localPath, name, nullptr, nullptr, progress);
        List();
        return sent;
    }
    Library library;
    if (const LONG loaded = Load(library, mode, progress)) {
        if (result::IsDatabaseFault(loaded)) lastFailure_ = loaded;
        return loaded;
    }
    return Add(library, localPath, name, nullptr, nullptr, progress);
}

LONG IpodDevice::OpenRead(size_t index) {
    if (Folders()) return folders_->OpenRead(index);
    if (open_) return result::kCloseFileFirst;
    auto file = std::make_unique<OpenFile>();
    if (const Ref* ref = At(index, Ref::kTrack)) {
        const std::string path = TrackPath(static_cast<Itdb_Track*>(ref->object));
        std::string name;
        fs::UniqueFd folder = path.empty() ? fs::UniqueFd() : OpenParent(root_.get(), path, name);
        if (folder.valid())
            file->reader.reset(
                ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!file->reader.valid() || ::fstat(file->reader.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return Failure(result::kTrackNotFound);
        file->size = static_cast<uint64_t>(st.st_size);
    } else if (const Ref* image = At(index, Ref::kImage)) {
        file->bytes = ImageAsBmp(library_.photos.get(), static_cast<Itdb_Artwork*>(image->object));
        if (file->bytes.empty()) return Failure(result::kOpenSourceFailed);
        file->fromBytes = true;
        file->size = file->bytes.size();
    } else if (const Ref* note = At(index, Ref::kNote)) {
        return folders_->OpenRead(note->note);
    } else {
        return result::kOpenSourceFailed;
    }
    file->atEnd = file->size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG IpodDevice::OpenWrite(const std::string& name, uint32_t size) {
    if (Folders()) return folders_->OpenWrite(name, size);
    if (where_ == Where::kTop && !(mode_ & (kPlaylists | kPhotoAlbums)))
        return folders_->OpenWrite(name, size);
    if (open_) return result::kCloseFileFirst;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    // Written locally first: the track or photo is added whole when it closes.
    auto file = std::make_unique<OpenFile>();
    file->writing = true;
    file->temp = std::make_unique<LocalTemp>();
    if (file->temp->path().empty()) return result::kCreateDestinationFailed;
    file->writer.reset(::open((file->temp->path() / name).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file->writer.valid()) return result::kCreateDestinationFailed;
    file->name = name;
    file->size = size;
    file->atEnd = size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG IpodDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    if (!open_ && folders_) return folders_->ReadBlock(block, progress);
    block.clear();
    if (!open_ || open_->writing) return result::kOpenFileFirst;
    if (open_->atEnd) return result::kOk;
    if (open_->fromBytes) {
        const size_t n = std::min<size_t>(kReadBlock, open_->bytes.size() - open_->done);
        block.assign(open_->bytes.begin() + static_cast<ptrdiff_t>(open_->done),
                     open_->bytes.begin() + static_cast<ptrdiff_t>(open_->done + n));
    } else {
        block.resize(kReadBlock);
        ssize_t n;
        do n = ::read(open_->reader.get(), block.data(), block.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            block.clear();
            return Failure(result::kTransferFailed);
        }
        block.resize(static_cast<size_t>(n));
        if (n == 0) open_->atEnd = true;
    }
    open_->done += block.size();
    open_->atEnd = open_->atEnd || open_->done >= open_->size;
    if (!progress.Moved(block.size())) return result::kTransferFailed;
    progress.SetPercent(open_->size ? 100.0 * open_->done / open_->size : 100.0);
    return result::kOk;
}

LONG IpodDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    if (!open_ && folders_) return folders_->WriteBlock(data, size, progress);
    if (!open_ || !open_->writing) return result::kOpenFileFirst;
    if (const int err = fs::WriteAll(open_->writer.get(), data, size)) return fs::WriteFailure(err);
    open_->done += size;
    open_->atEnd = open_->done >= open_->size;
    if (!progress.Moved(size)) return result::kTransferFailed;
    progress.SetPercent(open_->size ? 100.0 * open_->done / open_->size : 100.0);
    return result::kOk;
}

LONG IpodDevice::CloseFile(bool cancelled) {
    if (!open_) {
        if (!folders_) return result::kOk;
        const LONG closed = folders_->CloseFile(cancelled);
        if (closed == result::kOk && !Folders()) List();
        return closed;
    }
    std::unique_ptr<OpenFile> file = std::move(open_);
    if (!file->writing) return result::kOk;
    if (file->done != file->size) return cancelled ? result::kOk : result::kTransferFailed;
    if (file->writer.Close() != 0) return result::kWriteDestinationFailed;
    Quiet quiet;
    return CopyIn((file->temp->path() / file->name).string(), file->name, quiet);
}

LONG IpodDevice::FileState() const {
    if (!open_) return folders_ ? folders_->FileState() : filestate::kClosed;
    return open_->atEnd ? filestate::kEnd : filestate::kMore;
}
}  // namespace tessaro::ipod

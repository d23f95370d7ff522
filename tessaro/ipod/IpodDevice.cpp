/*
 * Serves an iPod either as a plain drive through a FolderDevice or as a library of playlists,
 * photo albums and notes read from its databases. Connect loads the databases and takes them over,
 * and List then turns the current level into items_ for the caller and refs_ for the operations,
 * row for row. The operations look up a row's Ref, change the library and list the level again.
 * Refs, playlist_ and album_ are bare pointers into library_, so they must not outlive it. Inside
 * Notes, navigation and file work go to folders_.
 */
#include "tessaro/ipod/IpodDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tessaro/Codes.h"
#include "tessaro/ipod/LocalCopy.h"
#include "tessaro/ipod/MediaDb.h"
#include "tessaro/ipod/Models.h"
#include "tessaro/ipod/OpenFile.h"
#include "tessaro/ipod/PhotoDb.h"
#include "tessaro/ipod/Tags.h"

namespace tessaro::ipod {
// Touches nothing on the drive; that waits for Connect or Send.
IpodDevice::IpodDevice(DeviceSpec spec, Itdb_IpodGeneration generation)
    : spec_(std::move(spec)), generation_(generation) {}

// Defined here because the header only declares OpenFile, and the unique_ptr holding one needs the
// full type to delete it.
IpodDevice::~IpodDevice() = default;

bool IpodDevice::Vanished() const {
    return root_.GoneFrom(spec_.folder);
}

// Leaves connected_ as it is even when the folder is gone; only Failure and Disconnect clear it.
bool IpodDevice::IsConnected() const {
    return connected_ && !Vanished();
}

// Replaces any code, success included, with kFailed once the folder of a connected device has
// vanished. A save that reported kOk on a drive pulled meanwhile therefore still fails.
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

// Stops at the first database that fails. On a model that shows no photos the photo part is
// skipped without an error and library.photos stays null, which is why Add checks the pointer as
// well as the mode.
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

// Builds everything in locals and stores it only once each part has opened, so a failed call
// leaves an existing connection as it was.
LONG IpodDevice::Connect(LONG mode, Progress& progress) {
    progress.SetPhase(phase::kHandshake);
    // The folder mode stands alone, while the library modes may be combined. Mode 6 (2 + 4)
    // passes; 0 has no library bit and 3 mixes the folder bit in, so both are refused.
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
            // Only a fault in a database is remembered, since that is what RecreateDatabase can
            // mend.
            if (result::IsDatabaseFault(loaded)) lastFailure_ = loaded;
            return loaded;
        }
        if (mode & kTexts) {
            ::mkdirat(root.get(), kNotesFolder, 0755);
            // The Notes folder gets the same spec with only the folder changed.
            DeviceSpec notes = spec_;
            notes.folder = spec_.folder / kNotesFolder;
            folders = std::make_unique<FolderDevice>(std::move(notes));
        }
    }
    if (folders) {
        if (const LONG opened = folders->Connect(kFolders, progress)) return opened;
    }
    root_.Hold(std::move(root), st);
    // Frees the databases of an earlier connection; GoToRoot below then replaces the rows and
    // pointers that led into them.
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
    // The file open for block I/O goes first, before the flush.
    open_.reset();
    // The tester may pull the drive as soon as this succeeds: what was written
    // must be on it by then. On a failed flush the device stays connected.
    if (spec_.removable && connected_ && !Vanished() && ::syncfs(root_.get()) != 0)
        return result::kFailed;
    if (folders_) folders_->Disconnect(progress);
    folders_.reset();
    // Rows and current pointers are dropped before the library they point into is freed.
    refs_.clear();
    // A new list rather than a cleared one: a caller still holding the old list keeps it
    // unchanged.
    items_ = std::make_shared<const std::vector<Item>>();
    playlist_ = nullptr;
    album_ = nullptr;
    // An empty Library also resets the backed-up flags, so the first save of the next connection
    // makes a backup again.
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
    // Block counts are in f_frsize units; f_bsize stands in where the file system leaves that at
    // zero. With units of 4096 bytes, 1000 blocks and 400 of them free, 600 * 4096 / 1024 gives
    // 2400 KB used. The second figure counts only blocks open to ordinary users, so the two need
    // not add up to the whole.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return {Memory{spec_.memory, (vfs.f_blocks - vfs.f_bfree) * unit / 1024,
                   vfs.f_bavail * unit / 1024}};
}

// Mends the one fault last remembered by Connect or Send: a photo fault rebuilds the Photo
// Database, any other the media database. If that fails the fault is kept, so the call can be
// repeated.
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
    // where_ can still say kNotes after Disconnect has dropped folders_, so the pointer is tested
    // too and the empty items_ is served.
    return Folders() && folders_ ? folders_->Items() : items_;
}

// The only place rows are added, which keeps items and refs the same length and in the same order.
void IpodDevice::Listing::Add(Item item, Ref ref) {
    item.memoryType = memory;
    if (item.displayName.empty()) item.displayName = fs::DisplayName(item.rawName);
    items.push_back(std::move(item));
    refs.push_back(ref);
}

// Fills a fresh listing and swaps it in at the end. The order of the three top-level calls is the
// order of the rows. For kNotes it comes out empty, as Items takes those rows from folders_.
LONG IpodDevice::List() {
    Listing listing{spec_.memory, {}, {}};
    if (where_ == Where::kTop) {
        ListPlaylists(listing);
        ListAlbums(listing);
        ListNotes(listing);
    } else if (where_ == Where::kPlaylist) {
        ListTracks(listing);
    } else if (where_ == Where::kAlbum) {
        ListImages(listing);
    }
    items_ = std::make_shared<const std::vector<Item>>(std::move(listing.items));
    refs_ = std::move(listing.refs);
    return result::kOk;
}

// Null for an index out of range as well as for a row of another kind. The pointer is good only
// until List replaces refs_.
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

// From the top level it enters a playlist, an album or a folder in Notes; tracks and images lead
// nowhere.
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
        // The row is translated to the Notes folder's own listing: with five playlists and albums
        // ahead of it, row 5 here is row 0 there. where_ changes only after folders_ has gone
        // down, so a refusal leaves the level as it was.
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
    // Entering a Notes folder from the top sets the depth to 1 and its subfolder makes it 2. Going
    // up from 2 stays within folders_; going up from 1 returns to the library's combined top
    // level, not to the Notes folder's own.
    if (where_ == Where::kNotes && notesDepth_ > 1) {
        const LONG up = folders_->GoUp();
        if (up == result::kOk) --notesDepth_;
        return up;
    }
    return GoToRoot();
}

LONG IpodDevice::Refresh() {
    // Goes through Failure so that a vanished drive also ends the connection.
    if (Vanished()) return Failure(result::kFailed);
    if (Folders()) return folders_->Refresh();
    // Load is not called again: playlists and albums are listed from the databases already in
    // memory.
    return List();
}

// Takes the library as an argument because Send may work on one of its own. The backed-up flag is
// passed on by reference, so each Library is backed up once and not at every save.
LONG IpodDevice::SaveOf(Library& library, bool media, int newPhotos) {
    const LONG saved =
        media ? SaveMediaDb(library.media.get(), generation_, library.mediaBackedUp)
              : SavePhotoDb(library.photos.get(), Mount(), library.photosBackedUp, newPhotos);
    return Failure(saved);
}

LONG IpodDevice::CreateFolder(const std::string& name) {
    if (Folders()) return folders_->CreateFolder(name);
    if (where_ != Where::kTop) return result::kInvalidValue;
    // In a combined mode the first part present wins: mode 10 (2 + 8) makes a playlist, not a
    // notes folder.
    if (mode_ & kPlaylists) return CreatePlaylist(name);
    if (mode_ & kPhotoAlbums) return CreateAlbum(name);
    return CreateNotesFolder(name);
}

LONG IpodDevice::Rename(size_t index, const std::string& name) {
    if (Folders()) return folders_->Rename(index, name);
    if (index >= refs_.size()) return result::kInvalidValue;
    const Ref& ref = refs_[index];
    switch (ref.kind) {
        case Ref::kPlaylist:
            return RenamePlaylist(static_cast<Itdb_Playlist*>(ref.object), name);
        case Ref::kTrack:
            return RenameTrack(static_cast<Itdb_Track*>(ref.object), name);
        case Ref::kAlbum:
            return RenameAlbum(static_cast<Itdb_PhotoAlbum*>(ref.object), name);
        case Ref::kNote: {
            const LONG renamed = folders_->Rename(ref.note, name);
            return renamed == result::kOk ? List() : renamed;
        }
        case Ref::kImage:
            break;
    }
    return result::kInvalidValue;  // an image has no name of its own
}

LONG IpodDevice::Delete(size_t index, Progress& progress) {
    if (Folders()) return folders_->Delete(index, progress);
    if (index >= refs_.size()) return result::kInvalidValue;
    progress.SetPhase(phase::kDeleteData);
    // A copy, because listing the level again replaces refs_.
    const Ref ref = refs_[index];
    LONG outcome = result::kOk;
    switch (ref.kind) {
        case Ref::kPlaylist:
            outcome = DeletePlaylist(static_cast<Itdb_Playlist*>(ref.object));
            break;
        case Ref::kTrack:
            outcome = DeleteTrack(static_cast<Itdb_Track*>(ref.object));
            break;
        case Ref::kAlbum:
            outcome = DeleteAlbum(static_cast<Itdb_PhotoAlbum*>(ref.object));
            break;
        case Ref::kImage:
            outcome = DeleteImage(static_cast<Itdb_Artwork*>(ref.object));
            break;
        case Ref::kNote:
            outcome = folders_->Delete(ref.note, progress);
            break;
    }
    // Done after a failure too: the library may have changed in memory, and no row may go on
    // pointing at an object that is gone.
    List();
    if (outcome == result::kOk) progress.SetPercent(100);
    return outcome;
}

// Picks the part of the library by target and content. A playlist takes only tracks and an album
// only images; with neither given, a file is tried as a track, then as an image, and whatever is
// left becomes a note. In mode 14 a text file thus ends up in Notes, but copied into an open
// playlist it gets kNotSupported.
LONG IpodDevice::Add(Library& library, const std::string& localPath, const std::string& name,
                     Itdb_Playlist* playlist, Itdb_PhotoAlbum* album, Progress& progress) {
    // Only a file is read: a FIFO in its place would hold the tag reader and
    // the copy until someone wrote to it.
    struct stat st {};
    if (::access(localPath.c_str(), R_OK) != 0 || ::stat(localPath.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return result::kOpenSourceFailed;
    TrackTags tags;
    // The tags serve only as a test here, and come last so that the file is not parsed when no
    // track could be taken.
    if ((library.mode & kPlaylists) && library.media && (playlist || !album) &&
        ReadTrackTags(localPath, tags))
        return AddTrack(library, localPath, playlist, progress);
    if ((library.mode & kPhotoAlbums) && library.photos && (album || !playlist) &&
        IsImage(localPath))
        return AddPhoto(library, localPath, album);
    if ((library.mode & kTexts) && !playlist && !album) return AddNote(localPath, name, progress);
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
    // Shows the new row, and after a failure whatever the library now holds.
    List();
    return outcome;
}

// Each kind of row has its own source: a track its file on the iPod, an image a BMP rendered in
// memory, a note the folder part. Playlists and albums match none of these and cannot be copied
// out.
LONG IpodDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    if (Folders()) return folders_->CopyOut(index, localPath, progress);
    progress.SetPhase(phase::kReceiveData);
    if (const Ref* ref = At(index, Ref::kTrack)) {
        fs::UniqueFd source;
        uint64_t size = 0;
        if (const LONG opened = OpenTrack(static_cast<Itdb_Track*>(ref->object), source, size))
            return opened;
        return WriteLocal(localPath, source.get(), size, nullptr, progress);
    }
    if (const Ref* ref = At(index, Ref::kImage)) {
        std::string bmp;
        if (const LONG rendered = RenderImage(static_cast<Itdb_Artwork*>(ref->object), bmp))
            return rendered;
        // No descriptor is needed, as WriteLocal takes the bytes when they are given.
        return WriteLocal(localPath, -1, bmp.size(), &bmp, progress);
    }
    if (const Ref* ref = At(index, Ref::kNote))
        return folders_->CopyOut(ref->note, localPath, progress);
    return result::kOpenSourceFailed;
}

// Works without a connection. The file goes where the top level would put it, whatever level is
// open.
LONG IpodDevice::Send(const std::string& localPath, const std::string& name, LONG mode,
                      Progress& progress) {
    progress.SetPhase(phase::kSendName);
    if (mode == kFolders || (mode & (kPlaylists | kPhotoAlbums | kTexts)) == 0) {
        // A FolderDevice made for this one call serves the whole drive and leaves folders_ alone.
        FolderDevice drive(spec_);
        return drive.Send(localPath, name, kFolders, progress);
    }
    // Connected to the library in the same mode: the same databases, listed again after.
    if (IsConnected() && mode_ == mode) {
        const LONG sent = Add(library_, localPath, name, nullptr, nullptr, progress);
        List();
        return sent;
    }
    // Databases loaded for this call only, and freed when it returns.
    Library library;
    if (const LONG loaded = Load(library, mode, progress)) {
        if (result::IsDatabaseFault(loaded)) lastFailure_ = loaded;
        return loaded;
    }
    return Add(library, localPath, name, nullptr, nullptr, progress);
}
// The library's own changes answer with their codes; the folder part says why.
std::string IpodDevice::FailureReason() const {
    return folders_ ? folders_->FailureReason() : std::string();
}
}  // namespace tessaro::ipod

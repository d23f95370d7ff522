#pragma once
// An iPod on a mounted drive (or a folder laid out as one). Mode 1 serves
// its folders like any drive; bits 2, 4 and 8 serve its library: the
// playlists and their tracks, the photo library and albums with their
// images, the Notes folder. A combined mode lists each part's top level one
// after another in that order. Every change is written to the iPod before the
// operation reports success.
//
// One class, defined by concern: the modes, connection and navigation in
// IpodDevice.cpp, the playlists and tracks in Playlists.cpp, the photo
// albums in PhotoAlbums.cpp, the Notes folder in Notes.cpp, block I/O in
// BlockFiles.cpp (its open file in OpenFile.h); what is copied out reaches
// the tester's disk through LocalCopy.h.
#include <memory>

#include "tessaro/folder/Driver.h"
#include "tessaro/ipod/Gpod.h"
#include "tessaro/ipod/Library.h"

namespace tessaro::ipod {
class IpodDevice final : public Device {
  public:
    IpodDevice(DeviceSpec spec, Itdb_IpodGeneration generation);
    ~IpodDevice() override;

    const Identity& Ident() const override { return spec_.identity; }
    std::filesystem::path Storage() const override { return spec_.folder; }
    SHORT Services() const override { return spec_.identity.services; }
    bool IsConnected() const override;
    LONG DetectServices(Progress& progress) override;
    LONG Connect(LONG mode, Progress& progress) override;
    LONG Disconnect(Progress& progress) override;
    std::vector<Memory> Memories() const override;
    LONG RecreateDatabase(Progress& progress) override;

    LONG GoToRoot() override;
    LONG GoDown(size_t index) override;
    LONG GoUp() override;
    LONG Refresh() override;
    ItemList Items() const override;

    LONG CreateFolder(const std::string& name) override;
    LONG Rename(size_t index, const std::string& name) override;
    LONG Delete(size_t index, Progress& progress) override;
    LONG CopyIn(const std::string& localPath, const std::string& name, Progress& progress) override;
    LONG CopyOut(size_t index, const std::string& localPath, Progress& progress) override;
    LONG Send(const std::string& localPath, const std::string& name, LONG mode,
              Progress& progress) override;

    LONG OpenRead(size_t index) override;
    LONG OpenWrite(const std::string& name, uint32_t size) override;
    LONG ReadBlock(std::vector<BYTE>& block, Progress& progress) override;
    LONG WriteBlock(const BYTE* data, size_t size, Progress& progress) override;
    LONG CloseFile(bool cancelled) override;
    LONG FileState() const override;
    std::string FailureReason() const override;

  private:
    // What a row of the current level stands for.
    struct Ref {
        enum Kind { kPlaylist, kTrack, kAlbum, kImage, kNote } kind;
        void* object = nullptr;
        size_t note = 0;  // the row in the Notes folder's own listing
    };
    enum class Where { kTop, kPlaylist, kAlbum, kNotes };
    // A level being listed: its rows, each with what it stands for.
    struct Listing {
        const std::string& memory;
        std::vector<Item> items;
        std::vector<Ref> refs;
        void Add(Item item, Ref ref);
    };

    // The library modes (IpodDevice.cpp): which part of the library serves
    // the current level and takes what is given to it.
    std::string Mount() const { return spec_.folder.string(); }
    bool Folders() const { return mode_ == 1 || where_ == Where::kNotes; }
    LONG Load(Library& library, LONG mode, Progress& progress);
    LONG List();
    const Ref* At(size_t index, Ref::Kind kind) const;
    // Adds a local file where it belongs: a track into `playlist` (the master
    // playlist when null), a photo into `album` (the library when null), any
    // other file into the Notes folder, as the mode allows.
    LONG Add(Library& library, const std::string& localPath, const std::string& name,
             Itdb_Playlist* playlist, Itdb_PhotoAlbum* album, Progress& progress);
    // Writes the media database, or the Photo Database with room for
    // `newPhotos` more.
    LONG SaveOf(Library& library, bool media, int newPhotos = 0);
    LONG Failure(LONG code);
    bool Vanished() const;

    // Playlists and their tracks (Playlists.cpp).
    void ListPlaylists(Listing& listing) const;
    void ListTracks(Listing& listing) const;
    LONG CreatePlaylist(const std::string& name);
    LONG RenamePlaylist(Itdb_Playlist* playlist, const std::string& name);
    LONG RenameTrack(Itdb_Track* track, const std::string& name);
    LONG DeletePlaylist(Itdb_Playlist* playlist);
    LONG DeleteTrack(Itdb_Track* track);
    LONG AddTrack(Library& library, const std::string& localPath, Itdb_Playlist* playlist,
                  Progress& progress);
    LONG RemoveTrack(Itdb_Track* track);
    // Opens the track's file on the iPod for reading, with its size.
    LONG OpenTrack(const Itdb_Track* track, fs::UniqueFd& file, uint64_t& size);
    LONG SaveMedia() { return SaveOf(library_, true); }

    // The photo library and albums with their images (PhotoAlbums.cpp).
    void ListAlbums(Listing& listing) const;
    void ListImages(Listing& listing) const;
    LONG CreateAlbum(const std::string& name);
    LONG RenameAlbum(Itdb_PhotoAlbum* album, const std::string& name);
    LONG DeleteAlbum(Itdb_PhotoAlbum* album);
    LONG DeleteImage(Itdb_Artwork* photo);
    LONG AddPhoto(Library& library, const std::string& localPath, Itdb_PhotoAlbum* album);
    // The image as the BMP file it is copied out as.
    LONG RenderImage(Itdb_Artwork* photo, std::string& bmp);
    LONG SavePhotos() { return SaveOf(library_, false); }

    // The Notes folder, served as a folder (Notes.cpp).
    void ListNotes(Listing& listing);
    LONG CreateNotesFolder(const std::string& name);
    LONG AddNote(const std::string& localPath, const std::string& name, Progress& progress);

    DeviceSpec spec_;
    Itdb_IpodGeneration generation_;
    LONG mode_ = 0;
    bool connected_ = false;
    LONG lastFailure_ = 0;  // the database fault RecreateDatabase mends
    fs::HeldFolder root_;
    Library library_;
    std::unique_ptr<FolderDevice> folders_;  // the whole drive (mode 1) or its Notes
    Where where_ = Where::kTop;
    Itdb_Playlist* playlist_ = nullptr;
    Itdb_PhotoAlbum* album_ = nullptr;
    int notesDepth_ = 0;
    std::vector<Ref> refs_;
    ItemList items_ = std::make_shared<const std::vector<Item>>();

    // The file open for block I/O (BlockFiles.cpp), unless the folder part
    // holds it.
    struct OpenFile;
    std::unique_ptr<OpenFile> open_;
};
}  // namespace tessaro::ipod

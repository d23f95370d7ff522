#pragma once
// An iPod on a mounted drive (or a folder laid out as one). Mode 1 serves
// its folders like any drive; bits 2, 4 and 8 serve its library: the
// playlists and their tracks, the photo library and albums with their
// images, the Notes folder. A combined mode lists each part's top level one
// after another in that order. Every change is written to the iPod before the
// operation reports success.
#include <memory>

#include "tessaro/folder/FolderDevice.h"
#include "tessaro/ipod/Gpod.h"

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

  private:
    // The databases a connection (or a send) works on.
    struct Library {
        LONG mode = 0;
        MediaDb media;
        PhotoDb photos;
        bool mediaBackedUp = false;
        bool photosBackedUp = false;
    };
    // What a row of the current level stands for.
    struct Ref {
        enum Kind { kPlaylist, kTrack, kAlbum, kImage, kNote } kind;
        void* object = nullptr;
        size_t note = 0;  // the row in the Notes folder's own listing
    };
    enum class Where { kTop, kPlaylist, kAlbum, kNotes };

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
    LONG AddTrack(Library& library, const std::string& localPath, Itdb_Playlist* playlist,
                  Progress& progress);
    LONG AddPhoto(Library& library, const std::string& localPath, Itdb_PhotoAlbum* album);
    LONG RemoveTrack(Itdb_Track* track);
    LONG SaveMedia() { return SaveOf(library_, true); }
    LONG SavePhotos() { return SaveOf(library_, false); }
    LONG SaveOf(Library& library, bool media, int newPhotos = 0);
    LONG Failure(LONG code);
    bool Vanished() const;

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

    struct OpenFile;
    std::unique_ptr<OpenFile> open_;
};
}  // namespace tessaro::ipod

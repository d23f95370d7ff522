#pragma once
// Makes iPods in plain folders with libgpod itself, and the media to fill
// them: short MP3 files of silence with tags, and images. The demo and the
// tests build their iPods with it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ipodmaker {
// An empty iPod of `model` ("MA450", "MA079", "MC584"...) named `name`.
bool MakeIpod(const std::filesystem::path& folder, const std::string& model,
              const std::string& name);

// A playable MP3 of `seconds` of silence, tagged.
void WriteMp3(const std::filesystem::path& file, const std::string& title,
              const std::string& artist, const std::string& album, int seconds);
// An image; the format follows the extension (.png, .jpg, .bmp).
bool WriteImage(const std::filesystem::path& file, int width, int height, uint32_t rgba);

// The library of an iPod made above, changed with libgpod and written back.
class Library {
  public:
    explicit Library(const std::filesystem::path& folder);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool ok() const;
    bool ShowsPhotos() const;

    // A playlist; `kind` "podcast" or "smart" makes the special ones (a smart
    // one holds every track).
    void AddPlaylist(const std::string& name, const std::string& kind = "");
    // A track of `file`, of libgpod media kind `mediaType`, in the master
    // playlist and in each playlist named.
    bool AddTrack(const std::filesystem::path& file, const std::string& title, uint32_t mediaType,
                  const std::vector<std::string>& playlists = {});
    // A photo, in the album named (made when new) or only in the library.
    bool AddPhoto(const std::filesystem::path& file, const std::string& album = "");
    bool Write();

    // What the written databases hold, read back.
    std::vector<std::string> PlaylistNames() const;
    std::vector<std::string> TrackTitles(const std::string& playlist) const;
    std::vector<std::string> AlbumNames() const;
    size_t PhotoCount(const std::string& album) const;
    // The track's file under the folder, found by title in the master playlist.
    std::filesystem::path TrackFile(const std::string& title) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
}  // namespace ipodmaker

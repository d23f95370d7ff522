/*
 * Builds iPod folders and sample media, and wraps libgpod's media and photo databases behind
 * Library. The media database is parsed on construction, while the photo database is loaded or
 * created on first use. Additions change the databases in memory, and the queries read that same
 * memory, so they show additions before Write stores them. Callers must check ok() first, since
 * most methods use the media database without testing it.
 */
#include "tools/ipod/IpodMaker.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <ctime>
#include <fstream>

namespace ipodmaker {
namespace {
// Copies only the pointers of a GLib list; the objects still belong to libgpod and must not be
// freed by the caller. A null list gives an empty vector.
template <typename T>
std::vector<T*> Members(GList* list) {
    std::vector<T*> out;
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(static_cast<T*>(l->data));
    return out;
}
}  // namespace

bool MakeIpod(const std::filesystem::path& folder, const std::string& model,
              const std::string& name) {
    std::filesystem::create_directories(folder);
    GError* error = nullptr;
    const bool made = itdb_init_ipod(folder.c_str(), model.c_str(), name.c_str(), &error);
    if (error) g_error_free(error);
    return made;
}

void WriteMp3(const std::filesystem::path& file, const std::string& title,
              const std::string& artist, const std::string& album, int seconds) {
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, mono: 417-byte frames whose
    // empty side information decodes as silence.
    constexpr unsigned char kHeader[4] = {0xFF, 0xFB, 0x90, 0xC4};
    // 144 * 128000 / 44100 is 417.96, cut to 417 for a frame without padding.
    constexpr size_t kFrame = 417;
    // Each frame holds 1152 samples. Three seconds are 132300 samples, 114 whole frames, and the
    // added one covers the remainder, making 115; zero seconds still gives one frame.
    const int frames = seconds * 44100 / 1152 + 1;
    {
        // The block flushes and closes the stream before TagLib opens the same file to add the
        // tags.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        std::string frame(kFrame, '\0');
        std::copy(std::begin(kHeader), std::end(kHeader), frame.begin());
        for (int i = 0; i < frames; ++i) out << frame;
    }
    TagLib::MPEG::File mp3(file.c_str());
    mp3.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
    mp3.tag()->setArtist(TagLib::String(artist, TagLib::String::UTF8));
    mp3.tag()->setAlbum(TagLib::String(album, TagLib::String::UTF8));
    mp3.save();
}

bool WriteImage(const std::filesystem::path& file, int width, int height, uint32_t rgba) {
    // Without an alpha channel, the lowest byte of `rgba` has no effect; the colour is packed as
    // 0xRRGGBBAA.
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (picture == nullptr) return false;
    gdk_pixbuf_fill(picture, rgba);
    const std::string ext = file.extension().string();
    // Any other extension, including an upper-case .JPG, is written as PNG.
    const char* type = ext == ".jpg" ? "jpeg" : ext == ".bmp" ? "bmp" : "png";
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(picture, file.c_str(), type, &error, nullptr);
    if (error) g_error_free(error);
    g_object_unref(picture);
    return saved;
}

// Owns both databases, and with them the playlists, tracks and albums that the Library methods
// reach by raw pointer.
struct Library::Impl {
    std::string folder;
    Itdb_iTunesDB* db = nullptr;
    Itdb_PhotoDB* photos = nullptr;
    ~Impl() {
        if (db) itdb_free(db);
        if (photos) itdb_photodb_free(photos);
    }
    // An iPod without a readable photo database gets a new one in memory. Even the const queries
    // AlbumNames and PhotoCount can trigger this, after which Write saves a photo database too.
    Itdb_PhotoDB* Photos() {
        if (photos == nullptr) {
            GError* error = nullptr;
            photos = itdb_photodb_parse(folder.c_str(), &error);
            if (error) g_error_free(error);
            if (photos == nullptr) photos = itdb_photodb_create(folder.c_str());
        }
        return photos;
    }
    // Returns the first playlist of that name, so a later duplicate can't be reached, or null when
    // there is none.
    Itdb_Playlist* Playlist(const std::string& name) const {
        for (auto* pl : Members<Itdb_Playlist>(db->playlists))
            if (pl->name && name == pl->name) return pl;
        return nullptr;
    }
};

// A failed parse doesn't throw; it leaves `db` null, which ok() reports.
Library::Library(const std::filesystem::path& folder) : impl_(std::make_unique<Impl>()) {
    impl_->folder = folder.string();
    GError* error = nullptr;
    impl_->db = itdb_parse(impl_->folder.c_str(), &error);
    if (error && impl_->db == nullptr) g_error_free(error);
}

Library::~Library() = default;

bool Library::ok() const {
    return impl_->db != nullptr;
}

bool Library::ShowsPhotos() const {
    return impl_->db != nullptr && itdb_device_supports_photo(impl_->db->device);
}

void Library::AddPlaylist(const std::string& name, const std::string& kind) {
    Itdb_Playlist* pl = itdb_playlist_new(name.c_str(), kind == "smart");
    if (kind == "smart") {
        // libgpod's first rule (artist contains) comes without its text: it
        // matches nothing here, and everything once the database is read
        // back. With the empty text written, the tracks stored are the ones
        // the rule makes, whoever evaluates it.
        auto* rule = static_cast<Itdb_SPLRule*>(pl->splrules.rules->data);
        // libgpod releases the rule's string with g_free, so the replacement must come from GLib's
        // allocator.
        g_free(rule->string);
        rule->string = g_strdup("");
    }
    // Position -1 appends, and from here the database owns the playlist.
    itdb_playlist_add(impl_->db, pl, -1);
    if (kind == "podcast") itdb_playlist_set_podcasts(pl);
}

bool Library::AddTrack(const std::filesystem::path& file, const std::string& title,
                       uint32_t mediaType, const std::vector<std::string>& playlists) {
    Itdb_Track* track = itdb_track_new();
    // The track frees its strings through GLib, hence the g_strdup copies.
    track->title = g_strdup(title.c_str());
    track->artist = g_strdup("Quillon");
    track->filetype = g_strdup("MPEG audio file");
    track->mediatype = mediaType;
    // In milliseconds, a fixed second whatever the real length of the file.
    track->tracklen = 1000;
    track->size = static_cast<guint32>(std::filesystem::file_size(file));
    // Stamped as a sync stamps it, so the listing shows when it came.
    track->time_added = track->time_modified = ::time(nullptr);
    itdb_track_add(impl_->db, track, -1);
    itdb_playlist_add_track(itdb_playlist_mpl(impl_->db), track, -1);
    for (const auto& name : playlists)
        if (Itdb_Playlist* pl = impl_->Playlist(name)) itdb_playlist_add_track(pl, track, -1);
    GError* error = nullptr;
    // Comes after itdb_track_add because the copy finds the iPod's folder through the track's
    // database.
    const bool copied = itdb_cp_track_to_ipod(track, file.c_str(), &error);
    if (error) g_error_free(error);
    return copied;
}

bool Library::AddPhoto(const std::filesystem::path& file, const std::string& album) {
    Itdb_PhotoDB* photos = impl_->Photos();
    if (photos == nullptr) return false;
    GError* error = nullptr;
    Itdb_Artwork* photo = itdb_photodb_add_photo(photos, file.c_str(), -1, 0, &error);
    if (error) g_error_free(error);
    if (photo == nullptr) return false;
    if (!album.empty()) {
        Itdb_PhotoAlbum* into = itdb_photodb_photoalbum_by_name(photos, album.c_str());
        // The album is created on its first photo and found by name for later ones.
        if (into == nullptr) into = itdb_photodb_photoalbum_create(photos, album.c_str(), -1);
        itdb_photodb_photoalbum_add_photo(photos, into, photo, -1);
    }
    return true;
}

bool Library::Write() {
    GError* error = nullptr;
    // Fills the smart playlists from their rules, so tracks added since loading are stored in
    // them.
    itdb_spl_update_all(impl_->db);
    bool written = itdb_write(impl_->db, &error);
    if (error) g_error_free(error);
    error = nullptr;
    // The write stands before `&& written` so that the photo database is still attempted when the
    // media database failed; the result is true only if both succeeded.
    if (impl_->photos) written = itdb_photodb_write(impl_->photos, &error) && written;
    if (error) g_error_free(error);
    return written;
}

std::vector<std::string> Library::PlaylistNames() const {
    std::vector<std::string> names;
    for (auto* pl : Members<Itdb_Playlist>(impl_->db->playlists)) names.emplace_back(pl->name);
    return names;
}

std::vector<std::string> Library::TrackTitles(const std::string& playlist) const {
    std::vector<std::string> titles;
    if (Itdb_Playlist* pl = impl_->Playlist(playlist))
        for (auto* track : Members<Itdb_Track>(pl->members))
            titles.emplace_back(track->title ? track->title : "");
    return titles;
}

std::vector<std::string> Library::AlbumNames() const {
    std::vector<std::string> names;
    if (Itdb_PhotoDB* photos = impl_->Photos())
        for (auto* album : Members<Itdb_PhotoAlbum>(photos->photoalbums))
            names.emplace_back(album->name ? album->name : "");
    return names;
}

// An unknown album gives 0, just as an empty one does.
size_t Library::PhotoCount(const std::string& album) const {
    if (Itdb_PhotoDB* photos = impl_->Photos())
        for (auto* a : Members<Itdb_PhotoAlbum>(photos->photoalbums))
            if (a->name && album == a->name) return g_list_length(a->members);
    return 0;
}

std::filesystem::path Library::TrackFile(const std::string& title) const {
    for (auto* track : Members<Itdb_Track>(itdb_playlist_mpl(impl_->db)->members))
        if (track->title && title == track->title) {
            // The returned string is the caller's to free. It is null when libgpod finds no file,
            // which becomes an empty path, the same answer as for an unknown title.
            gchar* path = itdb_filename_on_ipod(track);
            std::filesystem::path file = path ? path : "";
            g_free(path);
            return file;
        }
    return {};
}
}  // namespace ipodmaker

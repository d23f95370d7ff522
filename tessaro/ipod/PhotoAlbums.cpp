// The photo library of an iPod, its albums and the images in them.
#include "tessaro/Codes.h"
#include "tessaro/OleDate.h"
#include "tessaro/ipod/IpodDevice.h"
#include "tessaro/ipod/PhotoDb.h"

namespace tessaro::ipod {
namespace {
// libgpod gives type 1 to the master album, which lists the photos of the whole database. Renaming
// and deleting refuse it, and adding or removing a photo treats it as the library itself.
bool IsLibraryAlbum(const Itdb_PhotoAlbum* album) {
    return album->album_type == 1;
}
}  // namespace

void IpodDevice::ListAlbums(Listing& listing) const {
    if (!library_.photos) return;
    for (Itdb_PhotoAlbum* album : Members<Itdb_PhotoAlbum>(library_.photos->photoalbums)) {
        Item item;
        item.rawName = TextOr(album->name, IsLibraryAlbum(album) ? "Photo Library" : "");
        item.type = IsLibraryAlbum(album) ? item::kPhotoLibrary : item::kPhotoAlbum;
        item.size = g_list_length(album->members);
        // The reference holds libgpod's own pointer, so it is good only while the album stays in
        // the database.
        listing.Add(std::move(item), {Ref::kAlbum, album});
    }
}

// Needs an open album, since album_ is dereferenced unchecked. Names are built from the id: photo
// 101 is listed as "Photo 101".
void IpodDevice::ListImages(Listing& listing) const {
    for (Itdb_Artwork* photo : Members<Itdb_Artwork>(album_->members)) {
        Item item;
        item.rawName = "Photo " + std::to_string(photo->id);
        item.type = item::kImage;
        item.size = photo->artwork_size;
        item.modified = OleDateFromUnix(PhotoTaken(photo));
        listing.Add(std::move(item), {Ref::kImage, photo});
    }
}

LONG IpodDevice::CreateAlbum(const std::string& name) {
    if (!library_.photos) return result::kNotSupported;
    // The limit counts bytes, not characters, so a name in UTF-8 with accents reaches it sooner.
    if (name.empty() || name.size() > 255) return result::kBadFolderName;
    if (itdb_photodb_photoalbum_by_name(library_.photos.get(), name.c_str()))
        return result::kAlreadyExists;
    Itdb_PhotoAlbum* album =
        itdb_photodb_photoalbum_create(library_.photos.get(), name.c_str(), -1);
    if (const LONG saved = SavePhotos()) {
        // Takes the unsaved album out of memory again; otherwise a later save would write it after
        // this call had reported failure. FALSE leaves photos in the library.
        itdb_photodb_photoalbum_remove(library_.photos.get(), album, FALSE);
        return saved;
    }
    return List();
}

LONG IpodDevice::RenameAlbum(Itdb_PhotoAlbum* album, const std::string& name) {
    if (name.empty() || name.size() > 255 || IsLibraryAlbum(album))
        return result::kRenamePlaylistFailed;
    Itdb_PhotoAlbum* same = itdb_photodb_photoalbum_by_name(library_.photos.get(), name.c_str());
    // Finding the album itself is no clash, so saving it under its present name passes.
    if (same != nullptr && same != album) return result::kAlreadyExists;
    // The old name stays owned here until the save is decided: release() hands it back on failure,
    // and on success it is freed on return. The new one comes from g_strdup because libgpod frees
    // names with g_free.
    Text old(album->name);
    album->name = g_strdup(name.c_str());
    if (const LONG saved = SavePhotos()) {
        g_free(album->name);
        album->name = old.release();
        return saved;
    }
    return List();
}

LONG IpodDevice::DeleteAlbum(Itdb_PhotoAlbum* album) {
    if (IsLibraryAlbum(album)) return result::kDeletePlaylistFailed;
    // FALSE removes only the album; its photos stay in the library.
    itdb_photodb_photoalbum_remove(library_.photos.get(), album, FALSE);
    return SavePhotos();
}

LONG IpodDevice::DeleteImage(Itdb_Artwork* photo) {
    // From the library the photo goes altogether; from an album, only from it.
    itdb_photodb_remove_photo(library_.photos.get(), IsLibraryAlbum(album_) ? nullptr : album_,
                              photo);
    return SavePhotos();
}

LONG IpodDevice::AddPhoto(Library& library, const std::string& localPath, Itdb_PhotoAlbum* album) {
    if (!library.photos) return result::kNotSupported;
    if (!IsImage(localPath)) return result::kNotSupported;
    ErrorSlot error;
    Itdb_Artwork* photo =
        itdb_photodb_add_photo(library.photos.get(), localPath.c_str(), -1, 0, error.out());
    if (photo == nullptr) return result::kNotSupported;
    // itdb_photodb_add_photo has already put the photo in the library album, so only another album
    // needs this second step.
    if (album != nullptr && !IsLibraryAlbum(album))
        itdb_photodb_photoalbum_add_photo(library.photos.get(), album, photo, -1);
    if (const LONG saved = SaveOf(library, false, 1)) {
        // A null album removes the photo from the database and all its albums, which undoes both
        // additions above.
        itdb_photodb_remove_photo(library.photos.get(), nullptr, photo);
        return saved;
    }
    return result::kOk;
}

LONG IpodDevice::RenderImage(Itdb_Artwork* photo, std::string& bmp) {
    bmp = ImageAsBmp(library_.photos.get(), photo);
    return bmp.empty() ? Failure(result::kOpenSourceFailed) : result::kOk;
}
}  // namespace tessaro::ipod

/*
 * Takes a Photo Database from disk into libgpod's structures and back, and gets pictures and dates
 * out of it. Loading goes from the cheapest check to the dearest: the file's presence, its header,
 * a trial parse in a child process, then the parse in this process; the first failure decides the
 * result code. Saving checks for room, backs the old file up unless the caller's flag says that is
 * done, and writes. Making a new database clears the old files and then goes through the same
 * save.
 */
#include "tessaro/ipod/PhotoDb.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tessaro/Codes.h"
#include "tessaro/ipod/Store.h"

// POSIX leaves this declaration to the program; it hands the checker this process's environment.
extern char** environ;

namespace tessaro::ipod {
namespace {
namespace stdfs = std::filesystem;

// Built byte by byte, so the host's byte order and alignment do not matter: 02 00 00 00 gives 2.
uint32_t Le32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The checker lives beside the component's own library.
std::string CheckerPath() {
    // Asks the loader which file holds LoadPhotoDb's code and looks in that file's folder. An
    // empty answer makes ParsesInChild refuse the database.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadPhotoDb), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return (stdfs::path(info.dli_fname).parent_path() / "tessaro-photo-check").string();
}

// Parses the database in a child process: true when it came through.
LONG ParsesInChild(const std::string& mp, Progress& progress) {
    const std::string checker = CheckerPath();
    if (checker.empty() || ::access(checker.c_str(), X_OK) != 0)
        return result::kPhotoDbWrongFormat;  // cannot be checked: not trusted
    std::string arg0 = checker;
    std::string arg1 = mp;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, checker.c_str(), nullptr, nullptr, argv, environ) != 0)
        return result::kPhotoDbWrongFormat;
    int status = 0;
    // The count adds up the pauses, not measured time: 1000 pauses of 10 ms reach the limit of
    // 10000.
    for (int waited = 0;; waited += 10) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return result::kPhotoDbWrongFormat;
        if (waited >= kPhotoParseLimitMs || !progress.Pause(10)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            // A cancel says nothing about the file, so it gets a code of its own. The blocking
            // wait above has already reaped the killed child, which would otherwise stay a zombie.
            return progress.Cancelled() ? result::kConnectionFailed : result::kPhotoDbWrongFormat;
        }
    }
    // A crash ends the child by a signal and leaves no exit status to read, so WIFEXITED comes
    // first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result::kOk
                                                         : result::kPhotoDbWrongFormat;
}

// Low byte first, for at most 4 bytes: 2835 is 0x0B13 and goes out as 13 0B 00 00.
void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
}  // namespace

LONG LoadPhotoDb(const std::string& mp, Progress& progress, PhotoDb& out) {
    const Text folder(itdb_get_photos_dir(mp.c_str()));
    const Text path(itdb_get_photodb_path(mp.c_str()));
    // Without a path there are three cases: an entry of that name exists after all, the folder
    // exists without one, or there is no folder. Only the last is normal, and gives an empty
    // database in memory.
    if (!path) {
        std::error_code ec;
        if (folder && stdfs::exists(stdfs::path(folder.get()) / "Photo Database", ec))
            return result::kPhotoDbUnreadable;  // there, but not a file libgpod finds
        if (folder) return result::kPhotoDbMissing;
        out.reset(itdb_photodb_create(mp.c_str()));
        return out ? result::kOk : result::kPhotoDbWrongFormat;
    }
    // libgpod reads a missing, empty or foreign file as an empty database.
    unsigned char head[20] = {};
    const ssize_t n = ReadHead(path.get(), head, sizeof head);
    if (n < 0) return result::kPhotoDbUnreadable;
    // The version fills bytes 16 to 19, so a file shorter than 20 bytes has none to compare.
    if (n < static_cast<ssize_t>(sizeof head) || std::memcmp(head, "mhfd", 4) != 0)
        return result::kPhotoDbWrongFormat;
    if (Le32(head + 16) < kOldestPhotoDbVersion) return result::kPhotoDbOldVersion;
    // libgpod reads more files by name, blocking: none may be a FIFO.
    if (HoldsSpecialFiles(mp, {"iPod_Control/Device", "Photos"})) return result::kPhotoDbUnreadable;
    // Must come before the parse below, which would take this whole process down in a crash. The
    // child hands back only an exit status, so the file is parsed a second time here.
    if (const LONG parsed = ParsesInChild(mp, progress)) return parsed;
    ErrorSlot error;
    PhotoDb db(itdb_photodb_parse(mp.c_str(), error.out()));
    if (!db) return result::kPhotoDbWrongFormat;
    error.Drop();
    out = std::move(db);
    return result::kOk;
}

LONG SavePhotoDb(Itdb_PhotoDB* db, const std::string& mp, bool& backedUp, int newPhotos) {
    // libgpod reports success on a full disk while thumbnails go missing.
    struct statvfs vfs {};
    // Three new photos need 6 MiB free. With no new photos, or when statvfs fails, the write goes
    // ahead unchecked.
    if (newPhotos > 0 && ::statvfs(mp.c_str(), &vfs) == 0 &&
        uint64_t{vfs.f_bavail} * vfs.f_frsize < kRoomPerPhoto * static_cast<uint64_t>(newPhotos))
        return result::kMemoryFull;
    // The flag is set only once the backup is made, so a failed one is tried again at the next
    // save. It stays set if the write then fails, which keeps a retry from copying a half-written
    // file over the good backup.
    if (!backedUp) {
        const Text folder(itdb_get_photos_dir(mp.c_str()));
        if (folder && !BackUp(folder.get(), "Photo Database")) return result::kPhotoDbBackupFailed;
        backedUp = true;
    }
    ErrorSlot error;
    return itdb_photodb_write(db, error.out()) ? result::kOk : result::kPhotoDbWriteFailed;
}

LONG RecreatePhotoDb(const std::string& mp) {
    if (const Text folder(itdb_get_photos_dir(mp.c_str())); folder) {
        const stdfs::path photos(folder.get());
        std::error_code ec;
        stdfs::remove_all(photos / "Photo Database", ec);
        RemoveFilesBelow(photos / "Thumbs", 0);
    }
    PhotoDb db(itdb_photodb_create(mp.c_str()));
    if (!db) return result::kPhotoDbWriteFailed;
    // Skips the backup, as the old database has just been removed; an earlier .bak file stays.
    bool backedUp = true;
    return SavePhotoDb(db.get(), mp, backedUp, 0);
}

// Looks at the format and size without decoding the pixels, so a file with damaged picture data
// can still pass. The returned format belongs to gdk-pixbuf and is not freed.
bool IsImage(const std::string& path) {
    int width = 0, height = 0;
    return gdk_pixbuf_get_file_info(path.c_str(), &width, &height) != nullptr && width > 0 &&
           height > 0;
}

std::string ImageAsBmp(Itdb_PhotoDB* db, Itdb_Artwork* photo) {
    Pixbuf picture(static_cast<GdkPixbuf*>(itdb_artwork_get_pixbuf(db->device, photo, -1, -1)));
    if (!picture) return {};
    const int width = gdk_pixbuf_get_width(picture.get());
    const int height = gdk_pixbuf_get_height(picture.get());
    const int stride = gdk_pixbuf_get_rowstride(picture.get());
    const int channels = gdk_pixbuf_get_n_channels(picture.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(picture.get());
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 takes 15 bytes, rounded up to 16.
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t data = row * static_cast<uint32_t>(height);
    std::string bmp;
    // The pixels start after a file header of 14 bytes and an info header of 40.
    bmp.reserve(54 + data);
    bmp += "BM";
    PutLe(bmp, 54 + data, 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, 54, 4);
    PutLe(bmp, 40, 4);
    PutLe(bmp, static_cast<uint32_t>(width), 4);
    // A positive height tells readers that the rows run from the bottom up, so the loop below must
    // write them that way.
    PutLe(bmp, static_cast<uint32_t>(height), 4);
    PutLe(bmp, 1, 2);
    PutLe(bmp, 24, 2);
    PutLe(bmp, 0, 4);
    PutLe(bmp, data, 4);
    PutLe(bmp, 2835, 4);
    PutLe(bmp, 2835, 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, 0, 4);
    for (int y = height - 1; y >= 0; --y) {  // bottom row first
        const guchar* line = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guchar* p = line + static_cast<ptrdiff_t>(x) * channels;
            // The pixbuf holds red, green, blue and BMP wants blue first; a fourth channel, alpha,
            // is dropped.
            bmp.push_back(static_cast<char>(p[2]));
            bmp.push_back(static_cast<char>(p[1]));
            bmp.push_back(static_cast<char>(p[0]));
        }
        bmp.append(row - static_cast<uint32_t>(width) * 3, '\0');
    }
    return bmp;
}
time_t PhotoTaken(const Itdb_Artwork* photo) {
    // The database keeps the time as unsigned 32-bit seconds from 1904 (to
    // 2040); libgpod reads it signed, so any time after January 1972 comes
    // back 2^32 seconds early (a photo of 2026 in 1890). Nothing stored can
    // lie before 1904, short of the iPod's time-zone shift: move it back.
    constexpr int64_t kFrom1904 = -2082844800;  // 1904-01-01 in Unix time
    constexpr int64_t kZoneMargin = 86400;
    constexpr int64_t kWrap = int64_t{1} << 32;
    const int64_t read = photo->creation_date;
    // The first second of 2026, 1767225600, is read as -2527741696; that lies below the bound of
    // -2082931200, so 2^32 is added back.
    return static_cast<time_t>(read < kFrom1904 - kZoneMargin ? read + kWrap : read);
}
}  // namespace tessaro::ipod

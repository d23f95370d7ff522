// Makes a demo iPod in a folder with libgpod: playlists (one smart, one
// podcast), a few short tracks, two photo albums and a Notes folder.
// With --damaged the media database is then spoilt, as a drive pulled in
// the middle of a sync would leave it.
//   make-demo-ipod FOLDER MODEL NAME [--damaged]
#include <gpod/itdb.h>

#include <cstdio>
#include <fstream>

#include "tools/ipod/IpodMaker.h"

// Exits with 2 for missing arguments, 1 when a step checked here fails, and 0 on success. The
// order matters: the library is written and closed first, then the notes are added, the source
// media removed, and the database damaged last.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER MODEL NAME [--damaged]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const bool damaged = argc > 4 && std::string(argv[4]) == "--damaged";
    if (!ipodmaker::MakeIpod(folder, argv[2], argv[3])) {
        std::fprintf(stderr, "%s: libgpod could not make an iPod %s there\n", argv[1], argv[2]);
        return 1;
    }
    // A sibling of the iPod folder: "demo" gets "demo.media", which keeps the sources out of the
    // iPod itself.
    const std::filesystem::path media =
        folder.parent_path() / (folder.filename().string() + ".media");
    std::filesystem::create_directories(media);
    {
        ipodmaker::Library library(folder);
        if (!library.ok()) return 1;
        library.AddPlaylist("Podcasts", "podcast");
        library.AddPlaylist("Road Trip");
        // No track below names this playlist; its rule fills it when the library is written.
        library.AddPlaylist("Recently Added", "smart");
        struct Track {
            const char* title;
            const char* artist;
            uint32_t kind;
            std::vector<std::string> playlists;
        };
        const Track tracks[] = {
            {"Morning Light", "The Quills", ITDB_MEDIATYPE_AUDIO, {"Road Trip"}},
            {"Open Road", "The Quills", ITDB_MEDIATYPE_AUDIO, {"Road Trip"}},
            {"Quiet Hours", "Ada Fontaine", ITDB_MEDIATYPE_AUDIO, {}},
            {"Tech Talk 12", "Quillon Radio", ITDB_MEDIATYPE_PODCAST, {"Podcasts"}},
            {"Chapter One", "A. Reader", ITDB_MEDIATYPE_AUDIOBOOK, {}},
        };
        int n = 0;
        for (const Track& t : tracks) {
            const auto file = media / ("track" + std::to_string(++n) + ".mp3");
            // `n` has already been raised, so track1.mp3 lasts 3 seconds and track5.mp3 lasts 7.
            ipodmaker::WriteMp3(file, t.title, t.artist, "Demo", 2 + n);
            if (!library.AddTrack(file, t.title, t.kind, t.playlists)) return 1;
        }
        const uint32_t colours[] = {0xd04040ff, 0x40a040ff, 0x4060d0ff, 0xe0c040ff};
        // A model without photo support ends the loop at once and gets no albums.
        for (int i = 0; i < 4 && library.ShowsPhotos(); ++i) {
            const auto file = media / ("photo" + std::to_string(i + 1) + ".jpg");
            ipodmaker::WriteImage(file, 320, 240, colours[i]);
            // Photos 1 and 2 go to Holidays, 3 and 4 to Family.
            if (!library.AddPhoto(file, i < 2 ? "Holidays" : "Family")) return 1;
        }
        if (!library.Write()) return 1;
    }
    std::filesystem::create_directories(folder / "Notes" / "Recipes");
    std::ofstream(folder / "Notes" / "Welcome.txt") << "Notes on an iPod are plain text files.\n";
    std::ofstream(folder / "Notes" / "Recipes" / "Bread.txt") << "Flour, water, salt, time.\n";
    // AddTrack copied the tracks onto the iPod and Write has finished, so the sources can go.
    std::filesystem::remove_all(media);
    if (damaged) {
        // Opening with both in and out keeps the existing content; out alone would empty the file.
        std::fstream db(folder / "iPod_Control" / "iTunes" / "iTunesDB",
                        std::ios::in | std::ios::out | std::ios::binary);
        db.seekp(0);
        // Replaces only the first four bytes, leaving the file's size and the rest of its data
        // unchanged.
        db.write("XXXX", 4);
    }
    return 0;
}

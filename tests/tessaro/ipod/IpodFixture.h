/*
 * Makes an iPod folder on disk, lists it as a simulated device and drives the COM device against
 * it. MakeIpod has to run before ConnectIn, because it writes both the folder and the device list.
 * The action helpers start one device call and return what Wait gives, so a test compares result
 * codes directly. OnIpod, Db and PhotoDbFile look at the same folder from the disk side, which
 * lets a test set what the device reports against what was really stored.
 */
#pragma once
// The real component on iPods that the tests make with libgpod itself, listed
// as simulated devices of category 6 whose model the iPod's SysInfo tells.
#include "tests/tessaro/ComponentFixture.h"
// libgpod after the platform's types: glib defines TRUE and FALSE as macros.
#include <gpod/itdb.h>

#include "tools/ipod/IpodMaker.h"

namespace ipodtest {
// Each mode is its own bit, so they combine with |: kPlaylists | kTexts is 10 and lists both
// parts.
constexpr LONG kFolders = 1, kPlaylists = 2, kAlbums = 4, kTexts = 8;

// What the device tells of one list item. The defaulted comparison covers all four fields, so a
// whole row can be expected at once. The size is a count on playlist and album rows, and bytes on
// track rows.
struct Row {
    std::string name;
    SHORT type = 0;
    std::string path;
    LONG size = 0;
    bool operator==(const Row&) const = default;
};
}  // namespace ipodtest

class IpodFixture : public ComponentFixture {
  public:
    // An iPod of `model` named "Test iPod", listed as device 0; filled with
    // a library: playlists of every kind, a track of every media kind, and on
    // a photo model two photos in "Holidays" and one in the library only.
    std::filesystem::path MakeIpod(const std::string& model = "MA450", bool fill = true) {
        const auto folder = Storage("ipod");
        EXPECT_TRUE(ipodmaker::MakeIpod(folder, model, "Test iPod"));
        Devices({{{"name", "Test iPod"}, {"connection", 4}, {"category", 6}, {"folder", "ipod"}}});
        // Without the fill the iPod is already made and listed as a device, which is enough for
        // tests that bring their own content.
        if (!fill) return folder;
        ipodmaker::Library library(folder);
        EXPECT_TRUE(library.ok());
        library.AddPlaylist("Podcasts", "podcast");
        library.AddPlaylist("Road");
        library.AddPlaylist("Recent", "smart");
        const std::pair<const char*, uint32_t> tracks[] = {
            {"Song", ITDB_MEDIATYPE_AUDIO},     {"Film", ITDB_MEDIATYPE_MOVIE},
            {"Show", ITDB_MEDIATYPE_PODCAST},   {"Vidcast", ITDB_MEDIATYPE_VIDEO_PODCAST},
            {"Book", ITDB_MEDIATYPE_AUDIOBOOK}, {"Clip", ITDB_MEDIATYPE_MUSICVIDEO},
            {"Episode", ITDB_MEDIATYPE_TVSHOW}, {"Other", ITDB_MEDIATYPE_RINGTONE},
        };
        int n = 0;
        for (const auto& [title, kind] : tracks) {
            const auto file = dir.path() / ("fill" + std::to_string(++n) + ".mp3");
            ipodmaker::WriteMp3(file, title, "Artist", "Album", 1);
            std::vector<std::string> lists;
            // A track with no list here still shows in "Test iPod", so that playlist has 8 rows
            // while "Road" and "Podcasts" have one each.
            if (std::string(title) == "Song") lists = {"Road"};
            if (std::string(title) == "Show") lists = {"Podcasts"};
            EXPECT_TRUE(library.AddTrack(file, title, kind, lists));
        }
        if (model != "MC584") {
            for (int i = 0; i < 3; ++i) {
                const auto file = dir.path() / ("fill" + std::to_string(i) + ".png");
                ipodmaker::WriteImage(file, 200, 150, 0x20408000u + static_cast<uint32_t>(i));
                // Pictures 0 and 1 go into "Holidays" and picture 2 into no album, hence 2 images
                // in the album and 3 in the library.
                EXPECT_TRUE(library.AddPhoto(file, i < 2 ? "Holidays" : ""));
            }
        }
        EXPECT_TRUE(library.Write());
        return folder;
    }

    LONG ConnectIn(LONG mode) {
        Detect();
        device->SelectDevice(0);
        device->Connect(mode);
        return Wait();
    }

    std::vector<ipodtest::Row> Rows() {
        std::vector<ipodtest::Row> rows;
        device->FirstItem();
        // Code 48 from FirstItem means there is nothing to list, so an empty playlist gives an
        // empty vector.
        if (Wait() == 48) return rows;
        // The walk ends when NextItem leaves the index where it was: two rows read 0, 1, 1 and
        // stop. The start values differ so that the first row is always taken.
        LONG index = -1, previous = -2;
        device->GetItemIndex(&index);
        while (index != previous) {
            ipodtest::Row row;
            row.name = Text(&IMobileDevice::GetItemName);
            device->GetItemType(&row.type);
            row.path = Text(&IMobileDevice::GetItemPath);
            device->GetItemSize(&row.size);
            rows.push_back(row);
            previous = index;
            device->NextItem();
            Wait();
            device->GetItemIndex(&index);
        }
        return rows;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& row : Rows()) names.push_back(row.name);
        return names;
    }
    LONG Down(const std::string& name) {
        const LONG row = RowOf(name);
        EXPECT_GE(row, 0) << name;
        device->GoDown(row);
        return Wait();
    }
    LONG CopyIn(const std::filesystem::path& local, const std::string& name) {
        device->TransferFile(_bstr_t(local.string()).get(), _bstr_t(name).get(), 1, 255);
        return Wait();
    }
    LONG CopyOut(const std::string& item, const std::filesystem::path& local) {
        // The row must be made current before the transfer. Direction 2 copies out with the local
        // path as target; CopyIn passes 1 and the local path as source.
        SetItem(RowOf(item));
        device->TransferFile(_bstr_t(item).get(), _bstr_t(local.string()).get(), 2, 255);
        return Wait();
    }
    LONG Create(const std::string& name) {
        device->CreateFolder(_bstr_t(name).get());
        return Wait();
    }
    LONG Rename(const std::string& item, const std::string& name) {
        device->RenameItem(RowOf(item), _bstr_t(name).get());
        return Wait();
    }
    LONG Delete(const std::string& item) {
        device->DeleteItem(RowOf(item));
        return Wait();
    }
    LONG Recreate() {
        device->RecreateDatabase();
        return Wait();
    }
    // The library as libgpod reads it back from the iPod.
    ipodmaker::Library OnIpod() { return ipodmaker::Library(Storage("ipod")); }
    std::filesystem::path Db() const {
        return Storage("ipod") / "iPod_Control" / "iTunes" / "iTunesDB";
    }
    std::filesystem::path PhotoDbFile() const {
        return Storage("ipod") / "Photos" / "Photo Database";
    }
};

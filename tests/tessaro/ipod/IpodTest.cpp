// The iPod driver through the COM boundary, on iPods made with libgpod.
#include "tests/support/FifoWatch.h"
#include "tests/tessaro/ipod/IpodFixture.h"
// gdk-pixbuf after the platform's types, as libgpod.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>

namespace {
using namespace ipodtest;
namespace stdfs = std::filesystem;

// Gives these tests a suite name of their own on the shared fixture.
class Ipod : public IpodFixture {};

struct ModelCase {
    const char* model;
    LONG code;
};

TEST_F(Ipod, TheModelComesFromSysInfoThroughTheTable) {
    // Photo models answer a code of the photo set, the shuffle one with no screen.
    for (const ModelCase c : {ModelCase{"MA450", 9}, ModelCase{"MA079", 7}, ModelCase{"MC584", 16},
                              ModelCase{"MA350", 11}, ModelCase{"MA477", 13}}) {
        // The folder of the previous model goes first, so its SysInfo cannot be read as that of
        // the next one.
        stdfs::remove_all(Storage("ipod"));
        MakeIpod(c.model, false);
        Detect();
        // Neither start value is an expected answer, so a getter that leaves its argument
        // untouched fails the comparison.
        LONG category = 0, model = -1;
        device->GetCategory(&category);
        device->GetModel(&model);
        EXPECT_EQ(category, 6) << c.model;
        EXPECT_EQ(model, c.code) << c.model;
    }
}

TEST_F(Ipod, ThePlaylistModeListsPlaylistsThenTracksByMediaKind) {
    MakeIpod();
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    const auto top = Rows();
    // The four rows cover the playlist types: 4 for the master, 5 for podcasts, 3 for an ordinary
    // one and 6 for a smart one.
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0].name, "Test iPod");
    EXPECT_EQ(top[0].type, 4);
    EXPECT_EQ(top[1].name, "Podcasts");
    EXPECT_EQ(top[1].type, 5);
    EXPECT_EQ(top[2].name, "Road");
    EXPECT_EQ(top[2].type, 3);
    EXPECT_EQ(top[3].name, "Recent");
    EXPECT_EQ(top[3].type, 6);

    ASSERT_EQ(Down("Test iPod"), 0);
    const auto tracks = Rows();
    // The rows are compared by position, so this order has to stay that of the track table in
    // MakeIpod. "Other" is made there as a ringtone and is listed with type 7.
    const std::pair<const char*, SHORT> expected[] = {{"Song", 9},     {"Film", 10}, {"Show", 8},
                                                      {"Vidcast", 11}, {"Book", 12}, {"Clip", 13},
                                                      {"Episode", 14}, {"Other", 7}};
    ASSERT_EQ(tracks.size(), std::size(expected));
    for (size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(tracks[i].name, expected[i].first);
        // rfind with position 0 can match only at the start, so a result of 0 means the path
        // begins with this prefix. The folder number after the F is left open.
        EXPECT_EQ(tracks[i].type, expected[i].second) << tracks[i].name;
        // The path is the track's file on the iPod, so its extension shows.
        EXPECT_EQ(tracks[i].path.rfind("/iPod_Control/Music/F", 0), 0u) << tracks[i].path;
        EXPECT_EQ(stdfs::path(tracks[i].path).extension(), ".mp3");
        // The reported path starts with a slash and counts from the iPod's root. It is joined as a
        // string because the / operator of std::filesystem::path would drop the left side before
        // an absolute path.
        EXPECT_EQ(static_cast<uintmax_t>(tracks[i].size),
                  stdfs::file_size(Storage("ipod").string() + tracks[i].path));
    }
    device->GoUp();
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Down("Road"), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"Song"});
}

TEST_F(Ipod, ThePhotoModeListsTheLibraryAndAlbumsWithImagesWithoutPaths) {
    MakeIpod("MA079");
    ASSERT_EQ(ConnectIn(kAlbums), 0);
    const auto top = Rows();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].type, 16);
    // The size of an album row is its number of photos, here the two that MakeIpod put into
    // "Holidays".
    EXPECT_EQ(top[1], (Row{"Holidays", 15, "", 2}));
    ASSERT_EQ(Down("Holidays"), 0);
    const auto images = Rows();
    ASSERT_EQ(images.size(), 2u);
    for (const auto& image : images) {
        EXPECT_EQ(image.type, 17);
        EXPECT_EQ(image.path, "");
    }
    // No string at all, not an empty one, so the program shows the bitmap's extension.
    device->FirstItem();
    ASSERT_EQ(Wait(), 0);
    _bstr_t path;
    EXPECT_EQ(device->GetItemPath(path.GetAddress()), S_OK);
    EXPECT_EQ(path.get(), nullptr);
    device->GoUp();
    Wait();
    // Row 0 is the photo library, of type 16. It lists the photos of the albums as well as the one
    // in no album: 2 + 1 = 3.
    device->GoDown(0);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(Ipod, ModesListTheirPartsInOrderAndTheFoldersModeShowsTheDrive) {
    MakeIpod();
    // "Trips" stays empty, so entering it later must give no names at all; a row there would be
    // left over from the list above it.
    stdfs::create_directories(Storage("ipod") / "Notes" / "Trips");
    WriteFile(Storage("ipod") / "Notes" / "todo.txt", "milk");
    struct Case {
        LONG mode;
        std::vector<std::string> names;
    };
    // The parts come in a fixed order, playlists, then albums, then notes, whichever bits are set.
    // A part whose bit is missing leaves no gap or heading row.
    const Case cases[] = {
        {kTexts, {"Trips", "todo.txt"}},
        {kPlaylists | kTexts, {"Test iPod", "Podcasts", "Road", "Recent", "Trips", "todo.txt"}},
        {kPlaylists | kAlbums | kTexts,
         {"Test iPod", "Podcasts", "Road", "Recent", "Photo Library", "Holidays", "Trips",
          "todo.txt"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ConnectIn(c.mode), 0) << c.mode;
        EXPECT_EQ(Names(), c.names) << c.mode;
        device->Disconnect();
        Wait();
    }
    // In a combined mode a Notes folder is entered like a folder, and left.
    ASSERT_EQ(ConnectIn(kPlaylists | kTexts), 0);
    ASSERT_EQ(Down("Trips"), 0);
    EXPECT_TRUE(Names().empty());
    device->GoUp();
    ASSERT_EQ(Wait(), 0);
    // Back at the top the combined list is whole again: 4 playlists and 2 entries of Notes.
    EXPECT_EQ(Names().size(), 6u);
    device->Disconnect();
    Wait();

    // This mode shows the plain folders of the drive. Only two names are looked for, as the maker
    // puts other entries beside them.
    ASSERT_EQ(ConnectIn(kFolders), 0);
    const auto names = Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "iPod_Control"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Notes"), names.end());
}

TEST_F(Ipod, PlaylistsAreCreatedRenamedAndDeletedOnTheIpod) {
    MakeIpod();
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    EXPECT_EQ(Create("Gym"), 0);
    // A name already in use gives 83, both when creating and when renaming, while an empty name
    // for a new playlist gives 273.
    EXPECT_EQ(Create("Gym"), 83);
    EXPECT_EQ(Create(""), 273);
    EXPECT_EQ(OnIpod().PlaylistNames().back(), "Gym");
    EXPECT_EQ(Rename("Gym", "Run"), 0);
    EXPECT_EQ(Rename("Run", "Road"), 83);
    // The master and the podcast playlist both refuse a new name with 275. Deleting the master is
    // refused with a code of its own, 274.
    EXPECT_EQ(Rename("Test iPod", "Mine"), 275);
    EXPECT_EQ(Rename("Podcasts", "Casts"), 275);
    EXPECT_EQ(OnIpod().PlaylistNames().back(), "Run");
    EXPECT_EQ(Delete("Test iPod"), 274);
    EXPECT_EQ(Delete("Run"), 0);
    EXPECT_EQ(OnIpod().PlaylistNames(),
              (std::vector<std::string>{"Test iPod", "Podcasts", "Road", "Recent"}));
    // The list the open connection shows must agree with the database read afresh from disk, so a
    // change made in just one of the two is caught.
    EXPECT_EQ(Names(), OnIpod().PlaylistNames());
}

TEST_F(Ipod, TracksGoInWithTheirTagsAndComeOutByteForByte) {
    MakeIpod();
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Down("Road"), 0);
    const auto local = dir.path() / "new.mp3";
    ipodmaker::WriteMp3(local, "Tagged Title", "Some Band", "Some Album", 3);
    ASSERT_EQ(CopyIn(local, "new.mp3"), 0);
    // The new row is named by the title tag in the file, not by the "new.mp3" passed along with
    // it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Song", "Tagged Title"}));
    auto ipod = OnIpod();
    EXPECT_EQ(ipod.TrackTitles("Road"), (std::vector<std::string>{"Song", "Tagged Title"}));
    EXPECT_EQ(ipod.TrackTitles("Test iPod").back(), "Tagged Title");
    EXPECT_EQ(ReadAll(ipod.TrackFile("Tagged Title")), ReadAll(local));

    const auto out = dir.path() / "out.mp3";
    ASSERT_EQ(CopyOut("Tagged Title", out), 0);
    EXPECT_EQ(ReadAll(out), ReadAll(local));

    // Not something an iPod plays: refused, nothing added.
    const auto text = dir.path() / "notes.txt";
    WriteFile(text, "not music");
    EXPECT_EQ(CopyIn(text, "notes.txt"), 80);
    const auto fake = dir.path() / "fake.mp3";
    // The extension is right but the 5000 bytes are no MP3 data, so the refusal has to come from
    // the content.
    WriteFile(fake, std::string(5000, 'x'));
    EXPECT_EQ(CopyIn(fake, "fake.mp3"), 80);
    // The 8 tracks of the fill and the one added above; neither refused file left an entry in the
    // database.
    EXPECT_EQ(OnIpod().TrackTitles("Test iPod").size(), 9u);

    EXPECT_EQ(Rename("Tagged Title", "Better Title"), 0);
    // An empty track title has its own code, 272, apart from the 273 of an empty playlist name.
    // The title set just before stays.
    EXPECT_EQ(Rename("Better Title", ""), 272);
    EXPECT_EQ(OnIpod().TrackTitles("Road").back(), "Better Title");
}

// A track or a photo copied out lands only on a regular file: a FIFO or a
// link in its place is refused and left as it was.
TEST_F(Ipod, ACopyOutOntoANodeThatIsNoFileIs33AndLeavesIt) {
    MakeIpod();
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Down("Road"), 0);
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto target = dir.path() / "target.txt";
    WriteFile(target, "target");
    const auto link = dir.path() / "link";
    // The link leads to a regular file, yet it is refused too. The target's text is read at the
    // end to show that nothing was written through the link.
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(CopyOut("Song", fifo), 33);
    EXPECT_EQ(CopyOut("Song", link), 33);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(target), "target");
}

// A FIFO in place of the track to add is refused at once, never read
// (which would wait for a writer no cancel could end).
TEST_F(Ipod, AFifoToAddIsRefusedWithoutWaitingOnIt) {
    MakeIpod();
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Down("Road"), 0);
    const FifoWatch fifo(dir.path() / "pipe.mp3");
    ASSERT_TRUE(fifo.made());
    // Code 32 belongs to the source being no regular file. It differs from 33 for a bad target and
    // from 80 for a file whose content is not accepted.
    EXPECT_EQ(CopyIn(fifo.path(), "pipe.mp3"), 32);
    EXPECT_FALSE(fifo.freed()) << "the iPod driver waited for a writer on the FIFO";
    EXPECT_EQ(Names(), (std::vector<std::string>{"Song"}));
}

TEST_F(Ipod, DeletingFromAPlaylistKeepsTheTrackFromTheMasterRemovesIt) {
    MakeIpod();
    // The path is looked up now and kept, because once the track has left the library its title
    // can no longer be used to find the file.
    const auto file = OnIpod().TrackFile("Song");
    ASSERT_TRUE(stdfs::exists(file));
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Down("Road"), 0);
    EXPECT_EQ(Delete("Song"), 0);
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(OnIpod().TrackTitles("Road").empty());
    EXPECT_EQ(OnIpod().TrackTitles("Test iPod").front(), "Song");
    EXPECT_TRUE(stdfs::exists(file));

    // Going up, into another playlist and up again makes sure the deletions below act on the list
    // then open and not on one entered earlier.
    device->GoUp();
    Wait();
    ASSERT_EQ(Down("Podcasts"), 0);
    device->GoUp();
    Wait();
    ASSERT_EQ(Down("Test iPod"), 0);
    EXPECT_EQ(Delete("Show"), 0);
    EXPECT_FALSE(stdfs::exists(OnIpod().TrackFile("Show")));
    EXPECT_TRUE(OnIpod().TrackTitles("Podcasts").empty());
    EXPECT_EQ(OnIpod().TrackTitles("Test iPod").size(), 7u);
    // "Song" was only taken out of "Road" before, so it is still in the master. This second
    // deletion is the one that removes its file.
    EXPECT_EQ(Delete("Song"), 0);
    EXPECT_FALSE(stdfs::exists(file));
}

TEST_F(Ipod, PhotosGoIntoAlbumsAndComeOutAsBitmaps) {
    MakeIpod("MA450");
    ASSERT_EQ(ConnectIn(kAlbums), 0);
    EXPECT_EQ(Create("Trip"), 0);
    EXPECT_EQ(Create("Trip"), 83);
    EXPECT_EQ(Rename("Trip", "Journey"), 0);
    EXPECT_EQ(Rename("Photo Library", "Mine"), 275);
    EXPECT_EQ(Delete("Photo Library"), 274);
    ASSERT_EQ(Down("Journey"), 0);
    const auto local = dir.path() / "pic.jpg";
    ASSERT_TRUE(ipodmaker::WriteImage(local, 320, 240, 0xff0000ffu));
    ASSERT_EQ(CopyIn(local, "pic.jpg"), 0);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(OnIpod().PhotoCount("Journey"), 1u);
    const auto text = dir.path() / "not.jpg";
    // An image by its extension only. The count taken afterwards shows that the refused file added
    // no photo to the album.
    WriteFile(text, "not an image");
    EXPECT_EQ(CopyIn(text, "not.jpg"), 80);
    EXPECT_EQ(OnIpod().PhotoCount("Journey"), 1u);

    const auto out = dir.path() / "out.bmp";
    // Row 0 is the one photo in "Journey". It is made the current item because the name passed to
    // the transfer is just "x".
    SetItem(0);
    device->TransferFile(_bstr_t("x").get(), _bstr_t(out.string()).get(), 2, 255);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(out).substr(0, 2), "BM");
    int width = 0, height = 0;
    // This reads the format and the size from the file without decoding the picture. The format
    // belongs to gdk-pixbuf and must not be freed, whereas its name is a copy the caller frees
    // with g_free.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(out.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "bmp");
    g_free(name);
    // The picture went in as 320 by 240. Only a lower bound is asked for, so the test does not
    // depend on the exact size that comes out.
    EXPECT_GT(width, 100);
    EXPECT_GT(height, 100);

    device->GoUp();
    Wait();
    EXPECT_EQ(Delete("Journey"), 0);
    const auto albums = OnIpod().AlbumNames();
    EXPECT_EQ(std::find(albums.begin(), albums.end(), "Journey"), albums.end());
}

// The count a playlist row shows is the number of tracks listed inside it,
// before the first write of a connection and after it. The database's own
// count of a podcast playlist also counts its groups of episodes, and a
// smart playlist may be stored with fewer tracks than its rules take.
TEST_F(Ipod, APlaylistShowsTheCountOfTheTracksItLists) {
    const auto folder = MakeIpod();
    // What the maker writes for a smart playlist is what its rule takes.
    ASSERT_EQ(OnIpod().TrackTitles("Recent"), OnIpod().TrackTitles("Test iPod"));
    {
        // As another program may leave it: "Recent" stored one track short.
        Itdb_iTunesDB* db = itdb_parse(folder.c_str(), nullptr);
        ASSERT_NE(db, nullptr);
        Itdb_Playlist* recent = itdb_playlist_by_name(db, const_cast<gchar*>("Recent"));
        ASSERT_NE(recent, nullptr);
        // Takes the first member out of the stored list, leaving 7 of the 8 tracks. The connection
        // must still show 8, in the row and inside the playlist.
        itdb_playlist_remove_track(recent, static_cast<Itdb_Track*>(recent->members->data));
        EXPECT_TRUE(itdb_write(db, nullptr));
        itdb_free(db);
    }
    using Count = std::pair<std::string, LONG>;
    // Collects the count each row shows, then enters every playlist and counts its rows. The rows
    // are gathered first because going down changes the current list. The checks inside are
    // EXPECT, as an ASSERT cannot be used in a function that returns a value.
    const auto counts = [&] {
        std::vector<Count> shown, listed;
        for (const Row& row : Rows()) shown.emplace_back(row.name, row.size);
        for (const auto& [name, size] : shown) {
            EXPECT_EQ(Down(name), 0) << name;
            listed.emplace_back(name, static_cast<LONG>(Rows().size()));
            device->GoUp();
            EXPECT_EQ(Wait(), 0);
        }
        EXPECT_EQ(shown, listed);
        return shown;
    };
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    const auto before = counts();
    const std::vector<Count> expected = {
        {"Test iPod", 8}, {"Podcasts", 1}, {"Road", 1}, {"Recent", 8}};
    EXPECT_EQ(before, expected);

    ASSERT_EQ(Create("Gym"), 0);
    auto after = counts();
    // The new playlist comes last with no tracks. It is taken off so that the other four can be
    // compared with the counts from before the write.
    ASSERT_EQ(after.back(), (Count{"Gym", 0}));
    after.pop_back();
    EXPECT_EQ(after, before);

    // A new connection reads the database that the creation of "Gym" wrote, so the same counts
    // must hold for the stored form too.
    device->Disconnect();
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    after = counts();
    after.pop_back();
    EXPECT_EQ(after, before);
}

// The Photo Database keeps a photo's time as unsigned seconds from 1904, so
// it reaches from 1904 to 2040: each photo shows its own day when read back.
TEST_F(Ipod, PhotoDatesReadBackFrom1904To2040) {
    using namespace std::chrono;
    const auto folder = MakeIpod("MA450", false);
    const sys_days today = floor<days>(system_clock::now());
    // The days lie on both sides of the limits of other time formats: 1960 is negative in Unix
    // time, and June 2039 is beyond a signed 32-bit Unix time, which ends in January 2038.
    const sys_days taken[] = {sys_days{1960y / June / 15}, today, sys_days{2039y / June / 15}};
    {
        ipodmaker::Library library(folder);
        ASSERT_TRUE(library.ShowsPhotos());
        int n = 0;
        for (const sys_days day : taken) {
            const auto file = dir.path() / ("taken" + std::to_string(++n) + ".jpg");
            ASSERT_TRUE(ipodmaker::WriteImage(file, 64, 48, 0x336699ffu));
            // libgpod takes a photo's time from its file; noon keeps the day
            // in any time zone.
            const auto noon = duration_cast<seconds>((day + 12h).time_since_epoch()).count();
            // The first entry is the access time and the second the modification time; both are
            // set to the same noon.
            const timespec times[2] = {{noon, 0}, {noon, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            ASSERT_TRUE(library.AddPhoto(file, "Dates"));
        }
        ASSERT_TRUE(library.Write());
    }
    ASSERT_EQ(ConnectIn(kAlbums), 0);
    ASSERT_EQ(Down("Dates"), 0);
    device->FirstItem();
    ASSERT_EQ(Wait(), 0);
    // Day 0 of an OLE DATE. The whole part of a DATE counts days from here and the fraction is the
    // time of day, so 15 June 1960 is 22082 and floor drops the hours.
    const sys_days oleEpoch{1899y / December / 30};
    // Steps through the photos in the order they were added, so the day expected and the current
    // item move on together.
    for (const sys_days day : taken) {
        DATE date = 0;
        device->GetItemDate(&date);
        EXPECT_EQ(static_cast<long>(std::floor(date)), (day - oleEpoch).count())
            << "photo of " << static_cast<int>(year_month_day{day}.year());
        device->NextItem();
        Wait();
    }
}

TEST_F(Ipod, BlockWritesAndSendsAddThroughTheSameCode) {
    MakeIpod();
    Detect();
    const auto local = dir.path() / "sent.mp3";
    ipodmaker::WriteMp3(local, "Sent Song", "Band", "Album", 1);
    // Sending needs no connection: into the library, by the mode passed.
    device->SendFile(_bstr_t(local.string()).get(), _bstr_t("sent.mp3").get(), 255, kPlaylists);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(OnIpod().TrackTitles("Test iPod").back(), "Sent Song");
    const auto text = dir.path() / "memo.txt";
    WriteFile(text, "memo");
    // The same file meets two fates by the mode alone: as a track it is refused with 80, as a text
    // it lands in Notes.
    device->SendFile(_bstr_t(text.string()).get(), _bstr_t("memo.txt").get(), 255, kPlaylists);
    EXPECT_EQ(Wait(), 80);
    device->SendFile(_bstr_t(text.string()).get(), _bstr_t("memo.txt").get(), 255, kTexts);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(Storage("ipod") / "Notes" / "memo.txt"), "memo");

    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Down("Road"), 0);
    const auto block = dir.path() / "block.mp3";
    ipodmaker::WriteMp3(block, "Block Song", "Band", "Album", 1);
    const std::string bytes = ReadAll(block);
    // Mode 1 opens for writing and is given the full size in bytes. The open, the block and the
    // close are each waited for before the next step starts.
    device->OpenFile(_bstr_t("block.mp3").get(), 1, static_cast<LONG>(bytes.size()));
    ASSERT_EQ(Wait(), 0);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(array->pvData));
    device->WriteBlock(&array);
    ASSERT_EQ(Wait(), 0);
    // Freed only after the write has been waited for, so the bytes stay valid as long as the call
    // may read them.
    SafeArrayDestroy(array);
    device->CloseFile();
    ASSERT_EQ(Wait(), 0);
    // The track is looked for after CloseFile, with the file complete, and is listed by its title
    // tag as with a plain transfer.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Song", "Block Song"}));
    EXPECT_EQ(ReadAll(OnIpod().TrackFile("Block Song")), bytes);

    // Reading a track block by block gives its file.
    SetItem(RowOf("Block Song"));
    device->OpenFile(_bstr_t("").get(), 2, 0);
    ASSERT_EQ(Wait(), 0);
    std::string read;
    // State 2 ends the reading. Starting from 1 makes sure at least one block is fetched, and each
    // block is appended before the state is asked for.
    for (LONG state = 1; state != 2;) {
        device->ReadBlock();
        ASSERT_EQ(Wait(), 0);
        SAFEARRAY* got = nullptr;
        device->GetBlock(&got);
        ASSERT_NE(got, nullptr);
        read.append(static_cast<char*>(got->pvData), got->rgsabound[0].cElements);
        // Each array handed out by GetBlock is the caller's to destroy, so this has to happen once
        // per block.
        SafeArrayDestroy(got);
        device->GetFileState(&state);
    }
    device->CloseFile();
    Wait();
    EXPECT_EQ(read, bytes);
}
TEST_F(Ipod, ASimulatedIpodWearsTheSlowLinkAndFaults) {
    MakeIpod();
    // Replaces the device list but keeps the folder, so the same iPod now has a speed limit and a
    // fault set for DeleteItem.
    Devices({{{"name", "Slow iPod"},
              {"connection", 4},
              {"category", 6},
              {"folder", "ipod"},
              {"bytes_per_second", 20000},
              {"faults", {{"DeleteItem", 35}}}}});
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    LONG model = 0;
    device->GetModel(&model);
    EXPECT_EQ(model, 9);  // not in the list: the iPod's own
    ASSERT_EQ(Down("Road"), 0);
    // The code is the 35 set in the list above. The track must still be in "Road" on disk, as a
    // faulted call changes nothing.
    EXPECT_EQ(Delete("Song"), 35);
    EXPECT_EQ(OnIpod().TrackTitles("Road").size(), 1u);
    // A track of some 17 kB takes most of a second over 20 kB/s, in steps.
    const auto local = dir.path() / "slow.mp3";
    ipodmaker::WriteMp3(local, "Slow", "Band", "Album", 1);
    const auto start = std::chrono::steady_clock::now();
    // Called directly and not through CopyIn, which would wait for the end and leave no time to
    // watch the progress.
    device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("slow.mp3").get(), 1, 255);
    double seen = 0;
    LONG operation = 1;
    for (; operation != 0; device->GetOperation(&operation)) {
        double percent = 0;
        device->GetProgress(&percent);
        // Values of 0 and 100 are left out, so a nonzero result proves that a step part of the way
        // through was reported.
        if (percent > 0 && percent < 100) seen = percent;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Wait(), 0);
    // About 17 kB at 20000 bytes a second is some 0.85 s, so 300 ms leaves a wide margin and still
    // fails if the speed limit is ignored.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_GT(seen, 0);
}
}  // namespace

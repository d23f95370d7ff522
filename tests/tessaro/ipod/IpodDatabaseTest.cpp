// What the iPod driver reports of damaged or unwritable databases, and the
// repair: each case made by the test on an iPod made with libgpod.
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <functional>
#include <random>

#include "tests/support/FifoWatch.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/tessaro/ipod/IpodFixture.h"

namespace {
using namespace ipodtest;
namespace stdfs = std::filesystem;

class IpodDatabase : public IpodFixture {
  public:
    void Patch(const stdfs::path& file, size_t offset, const std::string& bytes) {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(offset));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void Truncate(const stdfs::path& file, uintmax_t size) { stdfs::resize_file(file, size); }
    void ReplaceByFolder(const stdfs::path& file) {
        stdfs::remove(file);
        stdfs::create_directories(file / "inside");
    }
};

struct Damage {
    const char* what;
    const char* model;
    LONG mode;
    std::function<void(IpodDatabase&)> spoil;
    LONG code;
};

TEST_F(IpodDatabase, EachDamageHasItsCodeAndTheRepairGivesAnEmptyLibrary) {
    const auto db = [](IpodDatabase& t) { return t.Db(); };
    const auto sd = [](IpodDatabase& t) {
        return t.Storage("ipod") / "iPod_Control" / "iTunes" / "iTunesSD";
    };
    const auto photos = [](IpodDatabase& t) { return t.PhotoDbFile(); };
    const Damage cases[] = {
        {"missing", "MA450", kPlaylists, [&](auto& t) { stdfs::remove(db(t)); }, 258},
        {"unreadable", "MA450", kPlaylists, [&](auto& t) { t.ReplaceByFolder(db(t)); }, 260},
        {"bad magic", "MA450", kPlaylists, [&](auto& t) { t.Patch(db(t), 0, "XXXX"); }, 264},
        {"cut short", "MA450", kPlaylists, [&](auto& t) { t.Truncate(db(t), 12); }, 264},
        {"cut in half", "MA450", kPlaylists,
         [&](auto& t) { t.Truncate(db(t), stdfs::file_size(db(t)) / 2); }, 264},
        {"too old", "MA450", kPlaylists,
         [&](auto& t) { t.Patch(db(t), 16, std::string("\x09\0\0\0", 4)); }, 266},
        {"shuffle db missing", "MC584", kPlaylists, [&](auto& t) { stdfs::remove(sd(t)); }, 259},
        {"shuffle db unreadable", "MC584", kPlaylists, [&](auto& t) { t.ReplaceByFolder(sd(t)); },
         261},
        {"shuffle db bad", "MC584", kPlaylists, [&](auto& t) { t.Patch(sd(t), 0, "XXXX"); }, 265},
        {"photo db without its file", "MA450", kAlbums, [&](auto& t) { stdfs::remove(photos(t)); },
         276},
        {"photo db unreadable", "MA450", kAlbums, [&](auto& t) { t.ReplaceByFolder(photos(t)); },
         277},
        {"photo db bad magic", "MA450", kAlbums, [&](auto& t) { t.Patch(photos(t), 0, "XXXX"); },
         279},
        {"photo db too old", "MA450", kAlbums,
         [&](auto& t) { t.Patch(photos(t), 16, std::string("\x01\0\0\0", 4)); }, 280},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::remove_all(Storage("ipod"));
        MakeIpod(c.model);
        c.spoil(*this);
        const auto before = stdfs::exists(db(*this)) && stdfs::is_regular_file(db(*this))
                                ? ReadAll(db(*this))
                                : std::string();
        EXPECT_EQ(ConnectIn(c.mode), c.code);
        VARIANT_BOOL connected = -1;
        device->IsConnected(&connected);
        EXPECT_EQ(connected, 0);
        // Never written over unless the tester asks for a new one.
        if (!before.empty()) {
            EXPECT_EQ(ReadAll(db(*this)), before);
        }
        ASSERT_EQ(Recreate(), 0);
        device->Connect(c.mode);
        ASSERT_EQ(Wait(), 0);
        const auto rows = Rows();
        if (c.mode == kPlaylists) {
            ASSERT_EQ(rows.size(), 2u);  // a master and a podcast playlist
            EXPECT_EQ(rows[0].type, 4);
            EXPECT_EQ(rows[1].type, 5);
            device->GoDown(0);
            Wait();
            EXPECT_TRUE(Rows().empty());
            // The media files it could no longer list are gone.
            size_t files = 0;
            for (const auto& entry :
                 stdfs::recursive_directory_iterator(Storage("ipod") / "iPod_Control" / "Music"))
                files += entry.is_regular_file();
            EXPECT_EQ(files, 0u);
        } else {
            ASSERT_LE(rows.size(), 1u);
            for (const auto& row : rows) EXPECT_EQ(row.type, 16);
        }
        device->Disconnect();
        Wait();
    }
}

// A FIFO in place of a database is as unreadable as a folder there: it is
// never opened to wait for a writer, which would hold the connection for
// good (no cancel reaches a blocked open).
TEST_F(IpodDatabase, AFifoInPlaceOfADatabaseIsUnreadableWithoutWaitingOnIt) {
    const struct {
        const char* what;
        const char* model;
        LONG mode;
        stdfs::path file;
        LONG code;
    } cases[] = {
        {"media db", "MA450", kPlaylists, stdfs::path("iPod_Control") / "iTunes" / "iTunesDB", 260},
        {"shuffle db", "MC584", kPlaylists, stdfs::path("iPod_Control") / "iTunes" / "iTunesSD",
         261},
        {"photo db", "MA450", kAlbums, stdfs::path("Photos") / "Photo Database", 277},
        // Files libgpod itself reads beside the databases.
        {"device description", "MA450", kPlaylists,
         stdfs::path("iPod_Control") / "Device" / "SysInfo", 260},
        {"artwork db", "MA450", kPlaylists, stdfs::path("iPod_Control") / "Artwork" / "ArtworkDB",
         260},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::remove_all(Storage("ipod"));
        MakeIpod(c.model);
        const stdfs::path file = Storage("ipod") / c.file;
        ASSERT_TRUE(stdfs::remove(file));
        const FifoWatch fifo(file);
        ASSERT_TRUE(fifo.made());
        EXPECT_EQ(ConnectIn(c.mode), c.code);
        EXPECT_FALSE(fifo.freed()) << "the driver waited for a writer on the FIFO";
        EXPECT_TRUE(stdfs::is_fifo(file)) << "left as it was";
    }
}

TEST_F(IpodDatabase, TheFirstChangeBacksTheDatabaseUpAndABackupThatFailsStopsIt) {
    MakeIpod();
    const auto backup = Db().string() + ".bak";
    const std::string original = ReadAll(Db());
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Create("One"), 0);
    EXPECT_EQ(ReadAll(backup), original);
    device->Disconnect();
    Wait();

    stdfs::remove(backup);
    stdfs::create_directories(stdfs::path(backup) / "in the way");
    const std::string before = ReadAll(Db());
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    EXPECT_EQ(Create("Two"), 267);
    EXPECT_EQ(ReadAll(Db()), before);
    device->Disconnect();
    Wait();

    const auto photoBackup = PhotoDbFile().string() + ".bak";
    stdfs::create_directories(stdfs::path(photoBackup) / "in the way");
    ASSERT_EQ(ConnectIn(kAlbums), 0);
    EXPECT_EQ(Create("Album"), 281);
}

TEST_F(IpodDatabase, AShuffleBacksUpItsSecondDatabaseToo) {
    MakeIpod("MC584");
    const auto sdBackup = Storage("ipod") / "iPod_Control" / "iTunes" / "iTunesSD.bak";
    stdfs::create_directories(sdBackup / "in the way");
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    EXPECT_EQ(Create("Gym"), 268);
}

TEST_F(IpodDatabase, TrackFailuresHaveTheirCodes) {
    MakeIpod();
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Down("Test iPod"), 0);
    // A track whose file is gone is not found.
    stdfs::remove(OnIpod().TrackFile("Film"));
    EXPECT_EQ(CopyOut("Film", dir.path() / "film.mp3"), 269);
    EXPECT_FALSE(stdfs::exists(dir.path() / "film.mp3"));
    // A track file that cannot be removed leaves the track listed.
    const auto clip = OnIpod().TrackFile("Clip");
    stdfs::remove(clip);
    stdfs::create_directories(clip / "in the way");
    EXPECT_EQ(Delete("Clip"), 271);
    EXPECT_EQ(OnIpod().TrackTitles("Test iPod").size(), 8u);
    // With the music folders gone, nothing can be added.
    stdfs::remove_all(Storage("ipod") / "iPod_Control" / "Music");
    const auto local = dir.path() / "x.mp3";
    ipodmaker::WriteMp3(local, "X", "Y", "Z", 1);
    EXPECT_EQ(CopyIn(local, "x.mp3"), 270);
    EXPECT_EQ(OnIpod().TrackTitles("Test iPod").size(), 8u);
}

TEST_F(IpodDatabase, AWriteThatFailsIs262AndChangesNothingListed) {
    MakeIpod();
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Create("First"), 0);  // backed up by now
    const auto folder = Storage("ipod") / "iPod_Control" / "iTunes";
    stdfs::remove_all(folder);
    EXPECT_EQ(Create("Second"), 262);
    const auto names = Names();
    EXPECT_EQ(std::find(names.begin(), names.end(), "Second"), names.end());
}

TEST_F(IpodDatabase, AFullDiskDuringTheDatabaseWriteLeavesTheOldOneReadable) {
    MakeIpod();
    const std::string before = ReadAll(Db());
    const auto local = dir.path() / "big.mp3";
    ipodmaker::WriteMp3(local, "Big", "Band", "Album", 1);
    // A file size limit on this process stands for a full drive: the track's
    // file and the backup of the old database fit, the new database does not.
    // (No child process: forking while the worker thread runs can leave the
    // child blocked on a lock the thread held.)
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Down("Road"), 0);
    {
        const FileSizeLimit full(std::max(stdfs::file_size(local), stdfs::file_size(Db())) + 64);
        // The write fails as a write (a drive that is really full reads 28).
        const LONG code = CopyIn(local, "big.mp3");
        EXPECT_TRUE(code == 262 || code == 28) << code;
    }
    EXPECT_EQ(ReadAll(Db()), before);
    auto ipod = OnIpod();
    ASSERT_TRUE(ipod.ok());
    EXPECT_EQ(ipod.TrackTitles("Test iPod").size(), 8u);
    // Nor is the track's file left behind.
    size_t files = 0;
    for (const auto& e :
         stdfs::recursive_directory_iterator(Storage("ipod") / "iPod_Control" / "Music"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 8u);
}

TEST_F(IpodDatabase, DamagedPhotoDatabasesNeverTakeTheProcessDown) {
    MakeIpod("MA450");
    const std::string good = ReadAll(PhotoDbFile());
    ASSERT_GT(good.size(), 200u);
    std::vector<std::string> corpus;
    for (size_t cut :
         {size_t{4}, size_t{20}, size_t{100}, good.size() / 3, good.size() / 2, good.size() - 1})
        corpus.push_back(good.substr(0, cut));
    std::mt19937 random(11);
    for (int i = 0; i < 24; ++i) {
        std::string flipped = good;
        for (int j = 0; j < 4; ++j)
            flipped[4 + random() % (flipped.size() - 4)] ^= static_cast<char>(1 + random() % 255);
        corpus.push_back(flipped);
    }
    // Section sizes that lie: every length field of the header and the first records.
    for (size_t offset : {size_t{4}, size_t{8}, size_t{20}, size_t{0x84 + 4}, size_t{0x84 + 8}}) {
        std::string wrong = good;
        if (offset + 4 > wrong.size()) continue;
        wrong.replace(offset, 4, std::string("\xff\xff\xff\x7f", 4));
        corpus.push_back(wrong);
        wrong.replace(offset, 4, std::string("\x01\0\0\0", 4));
        corpus.push_back(wrong);
    }
    int refused = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        WriteFile(PhotoDbFile(), corpus[i]);
        const LONG code = ConnectIn(kAlbums);
        EXPECT_TRUE(code == 0 || code == 279 || code == 280) << "case " << i << ": " << code;
        refused += code != 0;
        if (code == 0) {
            Rows();
            device->Disconnect();
            Wait();
        }
    }
    EXPECT_GT(refused, 0);
}
TEST_F(IpodDatabase, ATrackFileOutsideTheMusicFoldersIsNeverReached) {
    MakeIpod();
    // A database naming a file outside the iPod's folders, as a hostile one could.
    WriteFile(dir.path() / "secret.txt", "keep out");
    {
        GError* error = nullptr;
        Itdb_iTunesDB* db = itdb_parse(Storage("ipod").c_str(), &error);
        ASSERT_NE(db, nullptr);
        auto* track = static_cast<Itdb_Track*>(itdb_playlist_mpl(db)->members->data);
        g_free(track->ipod_path);
        track->ipod_path = g_strdup(":iPod_Control:..:..:secret.txt");
        ASSERT_TRUE(itdb_write(db, &error));
        itdb_free(db);
    }
    ASSERT_EQ(ConnectIn(kPlaylists), 0);
    ASSERT_EQ(Down("Test iPod"), 0);
    const auto rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].path, "");
    EXPECT_EQ(CopyOut(rows[0].name, dir.path() / "got.txt"), 269);
    EXPECT_FALSE(stdfs::exists(dir.path() / "got.txt"));
    EXPECT_EQ(Delete(rows[0].name), 0);
    EXPECT_EQ(ReadAll(dir.path() / "secret.txt"), "keep out");
}
}  // namespace

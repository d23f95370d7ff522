// An iPod's media library through the real program on the Qt backend and the
// real component: a real iPod folder made with libgpod behind a simulated
// USB drive, browsed and changed with the tester's clicks and typing, the
// result read back with libgpod.
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/e2e/EndToEndFixture.h"
#include "tools/ipod/IpodMaker.h"

namespace {
namespace fs = std::filesystem;
using Strings = tester::Strings;
// libgpod's media kinds (ITDB_MEDIATYPE_*); its header clashes with ours.
constexpr uint32_t kAudio = 0x0001;
constexpr uint32_t kPodcast = 0x0004;

class IpodEndToEnd : public EndToEndFixture {
  protected:
    void SetUp() override {
        EndToEndFixture::SetUp();
        fs::create_directories(media);
        MakeDemoStyleIpod();
        Devices({{{"name", "iPod Video"}, {"connection", 4}, {"category", 6}, {"folder", "ipod"}}});
    }

    // As the demo has it: a podcast and a smart playlist beside a plain one,
    // tracks of real audio, and a photo album.
    void MakeDemoStyleIpod() {
        ASSERT_TRUE(ipodmaker::MakeIpod(Ipod(), "MA450", "Test iPod"));
        ipodmaker::Library library(Ipod());
        ASSERT_TRUE(library.ok());
        library.AddPlaylist("Podcasts", "podcast");
        library.AddPlaylist("Road Trip");
        library.AddPlaylist("Recently Added", "smart");
        struct Track {
            const char* title;
            uint32_t kind;
            Strings playlists;
        };
        const Track tracks[] = {
            {"Morning Light", kAudio, {"Road Trip"}},
            {"Open Road", kAudio, {"Road Trip"}},
            {"Tech Talk 12", kPodcast, {"Podcasts"}},
        };
        int n = 0;
        for (const Track& t : tracks) {
            const fs::path file = media / ("track" + std::to_string(++n) + ".mp3");
            ipodmaker::WriteMp3(file, t.title, "The Quills", "Demo", 2 + n);
            ASSERT_TRUE(library.AddTrack(file, t.title, t.kind, t.playlists));
        }
        ASSERT_TRUE(library.ShowsPhotos());
        for (uint32_t colour : {0xd04040ffu, 0x40a040ffu}) {
            const fs::path file = media / ("photo" + std::to_string(++n) + ".jpg");
            ASSERT_TRUE(ipodmaker::WriteImage(file, 320, 240, colour));
            ASSERT_TRUE(library.AddPhoto(file, "Holidays"));
        }
        ASSERT_TRUE(library.Write());
    }
    fs::path Ipod() const { return dir.path() / "ipod"; }

    // Detects the iPod, selects it and connects in the mode the boxes say.
    void Connect() { ConnectTheDevice(); }

    static bool Has(const Strings& list, const std::string& s) { return tester::Has(list, s); }

    const fs::path media = dir.path() / "media";
};

TEST_F(IpodEndToEnd, PlaylistModeListsPlaylistsThenTracksWithTheirExtension) {
    Open();
    ASSERT_EQ(dlg->m_chkPlaylists.GetCheck(), BST_CHECKED) << "playlists are the default";
    Connect();
    EXPECT_EQ(Header(2), "Extension");
    EXPECT_EQ(Header(3), "Memory's type");
    EXPECT_EQ(Column(1), (Strings{"Test iPod", "Podcasts", "Road Trip", "Recently Added"}));
    EXPECT_EQ(Column(0),
              (Strings{"MASTER PLAYLIST", "PODCAST PLAYLIST", "PLAYLIST", "SMART PLAYLIST"}));
    EXPECT_EQ(Column(2), (Strings{"", "", "", ""})) << "a playlist has no file";

    DoubleClickRow(RowOf("Road Trip"));
    EXPECT_EQ(dlg->m_nDepth, 1);
    EXPECT_EQ(Column(1), (Strings{"Morning Light", "Open Road"}));
    EXPECT_EQ(Column(0), (Strings{"AUDIO TRACK", "AUDIO TRACK"}));
    EXPECT_EQ(Column(2), (Strings{".mp3", ".mp3"}));
    EXPECT_EQ(Column(4)[0], std::to_string(fs::file_size(media / "track1.mp3")));
    EXPECT_EQ(Header(2), "Extension") << "the columns stay below the top";

    ClickOn(IDC_UP);
    ClickRow(IDC_ITEM_LIST, RowOf("Podcasts"));
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Column(1), Strings{"Tech Talk 12"});
    EXPECT_EQ(Column(0), Strings{"PODCAST"});
    EXPECT_EQ(Column(2), Strings{".mp3"});
    EXPECT_EQ(NewBoxes(), Strings{});
}

TEST_F(IpodEndToEnd, ATrackCopiedOutIsItsFileAndANewTrackCopiedInJoinsThePlaylist) {
    Open();
    Connect();
    DoubleClickRow(RowOf("Road Trip"));
    ASSERT_EQ(Column(1), (Strings{"Morning Light", "Open Road"}));

    // Out: the save dialog offers the title with the extension the list shows.
    ClickRow(IDC_ITEM_LIST, RowOf("Open Road"));
    const fs::path out = local / "copied out.mp3";
    TypeIntoFileDialog(out);
    ClickOn(IDC_COPY_FROM);
    ASSERT_EQ(offeredNames.size(), 1u);
    EXPECT_EQ(fs::path(offeredNames[0]).filename(), "Open Road.mp3");
    EXPECT_EQ(Bytes(out), Bytes(media / "track2.mp3"));
    EXPECT_GT(Bytes(out).size(), 1000u);

    // In: a real MP3, tagged with a title of its own.
    const fs::path song = local / "new song.mp3";
    ipodmaker::WriteMp3(song, "Sunset Drive", "Ada Fontaine", "Evenings", 4);
    TypeIntoFileDialog(song);
    ClickOn(IDC_COPY_TO);
    EXPECT_EQ(Path(), "//Root/Road Trip/");
    EXPECT_EQ(Column(1), (Strings{"Morning Light", "Open Road", "Sunset Drive"}));
    EXPECT_EQ(Column(2)[2], ".mp3");
    EXPECT_EQ(NewBoxes(), Strings{});

    // What the iPod holds now, read by libgpod itself.
    ipodmaker::Library library(Ipod());
    ASSERT_TRUE(library.ok());
    EXPECT_EQ(library.TrackTitles("Road Trip"),
              (Strings{"Morning Light", "Open Road", "Sunset Drive"}));
    EXPECT_TRUE(Has(library.TrackTitles("Test iPod"), "Sunset Drive"));
    const fs::path onIpod = library.TrackFile("Sunset Drive");
    ASSERT_FALSE(onIpod.empty());
    EXPECT_EQ(Bytes(onIpod), Bytes(song));
}

TEST_F(IpodEndToEnd, APlaylistIsCreatedAndDeletedOnTheIpod) {
    Open();
    Connect();
    EXPECT_EQ(dlg->m_btnCreate.GetWindowText(), "Create playlist");
    TypeName("Gym Mix");
    ClickOn(IDC_CREATE);
    ASSERT_NE(RowOf("Gym Mix"), -1) << "listed after creating it";
    EXPECT_EQ(dlg->m_listItems.GetItemText(RowOf("Gym Mix"), 0), "PLAYLIST");
    EXPECT_TRUE(Has(ipodmaker::Library(Ipod()).PlaylistNames(), "Gym Mix"));

    ClickRow(IDC_ITEM_LIST, RowOf("Gym Mix"));
    ClickOn(IDC_DELETE);
    EXPECT_EQ(RowOf("Gym Mix"), -1);
    EXPECT_EQ(Column(1), (Strings{"Test iPod", "Podcasts", "Road Trip", "Recently Added"}));
    const Strings left = ipodmaker::Library(Ipod()).PlaylistNames();
    EXPECT_FALSE(Has(left, "Gym Mix"));
    EXPECT_TRUE(Has(left, "Road Trip")) << "nothing else went with it";
    EXPECT_EQ(ipodmaker::Library(Ipod()).TrackTitles("Road Trip"),
              (Strings{"Morning Light", "Open Road"}));
}

TEST_F(IpodEndToEnd, PhotoalbumModeListsAlbumsAndAnImageComesOutAsABitmap) {
    Open();
    // The tester swaps the boxes before connecting.
    ClickOn(IDC_PHOTOALBUMS);
    ClickOn(IDC_PLAYLISTS);
    ASSERT_EQ(dlg->m_chkPlaylists.GetCheck(), BST_UNCHECKED);
    ASSERT_EQ(dlg->m_chkPhotoalbums.GetCheck(), BST_CHECKED);
    ASSERT_EQ(dlg->m_nLibraryMode, 4);
    Connect();
    EXPECT_EQ(Header(2), "Extension");
    EXPECT_EQ(dlg->m_btnCreate.GetWindowText(), "Create photoalbum");
    EXPECT_EQ(Column(0), (Strings{"PHOTO LIBRARY", "PHOTOALBUM"}));
    EXPECT_EQ(Column(1)[1], "Holidays");

    DoubleClickRow(RowOf("Holidays"));
    EXPECT_EQ(dlg->m_nDepth, 1);
    EXPECT_EQ(Column(0), (Strings{"IMAGE", "IMAGE"}));
    EXPECT_EQ(Column(2), (Strings{".bmp", ".bmp"}));

    // The iPod keeps no file of its own for an image: it comes out as a bitmap.
    ClickRow(IDC_ITEM_LIST, 0);
    const fs::path out = local / "picture.bmp";
    TypeIntoFileDialog(out);
    ClickOn(IDC_COPY_FROM);
    const std::vector<char> bytes = Bytes(out);
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "BM");
    EXPECT_EQ(NewBoxes(), Strings{});
}
}  // namespace

// Browsing a simulated device's storage with the real program on the Qt
// backend and the real component: the tester's clicks, keys and typing.
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/e2e/EndToEndFixture.h"

namespace {
namespace fs = std::filesystem;

// Gives the simulated device a real folder as its storage, so each test can compare the list in
// the window with the files on disk.
class BrowserEndToEnd : public EndToEndFixture {
  protected:
    void SetUp() override {
        EndToEndFixture::SetUp();
        // Music gets the subfolders Rock and Empty, while Photos stays empty until a test fills
        // it. The missing parent folders are created along the way.
        for (const char* folder : {"Music/Rock", "Music/Empty", "Photos"})
            fs::create_directories(Storage() / folder);
        std::ofstream(Storage() / "readme.txt") << "hello";
        std::ofstream(Storage() / "Music" / "a.txt") << "a";
        std::ofstream(Storage() / "Music" / "Rock" / "song.mp3") << "song";
    }
    fs::path Storage() const { return dir.path() / "storage"; }

    // Detects the one device, connects to it and answers the questions.
    void ConnectTo(nlohmann::json device) {
        device["folder"] = "storage";
        Devices({device});
        Open();
        ConnectTheDevice();
    }
};

// Goes down by button, double-click and keyboard selection, and back by Up and Root, checking path
// and depth along the way.
TEST_F(BrowserEndToEnd, UsbBrowseDownTwoLevelsAndBackByButtonsMouseAndKeys) {
    ConnectTo({{"name", "Stick"}, {"connection", 4}, {"category", 3}});
    EXPECT_EQ(Path(), "//Root/");
    // Folders come before files, each group in order of name. The row numbers used below rely on
    // this.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "Photos", "readme.txt"}));
    EXPECT_EQ(dlg->m_listItems.GetItemText(2, 0), "FILE");
    EXPECT_EQ(dlg->m_listItems.GetItemText(2, 4), "5");
    EXPECT_FALSE(dlg->m_btnUp.IsWindowEnabled());

    ClickRow(IDC_ITEM_LIST, 0);
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Path(), "//Root/Music/");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Empty", "Rock", "a.txt"}));
    // Row 1 is "Rock", after "Empty".
    DoubleClickRow(1);
    EXPECT_EQ(Path(), "//Root/Music/Rock/") << "one double-click goes down one level";
    EXPECT_EQ(Names(), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(dlg->m_nDepth, 2);
    // A file is read, not entered.
    ClickRow(IDC_ITEM_LIST, 0);
    EXPECT_FALSE(dlg->m_btnDown.IsWindowEnabled());
    EXPECT_TRUE(dlg->m_btnCopyFrom.IsWindowEnabled());
    // On a file the double-click must leave the path as it is.
    DoubleClickRow(0);
    EXPECT_EQ(Path(), "//Root/Music/Rock/");

    ClickOn(IDC_UP);
    EXPECT_EQ(Path(), "//Root/Music/");
    EXPECT_EQ(dlg->m_nDepth, 1);
    // The keyboard: from "Rock" up to "Empty", then Go Down.
    ClickRow(IDC_ITEM_LIST, 1);
    // Moves the mark from row 1 to row 0, so Go Down must follow the keyboard's selection and not
    // the row last clicked.
    QTest::keyClick(Widget(IDC_ITEM_LIST), Qt::Key_Up);
    EXPECT_EQ(dlg->m_listItems.GetSelectionMark(), 0);
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Path(), "//Root/Music/Empty/");
    EXPECT_EQ(dlg->m_listItems.GetItemCount(), 0);
    EXPECT_EQ(dlg->m_editPhase.GetWindowText(), "Item is empty");
    // With no item there is nothing to delete, so the button is off.
    EXPECT_FALSE(dlg->m_btnDelete.IsWindowEnabled());
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{}) << "an empty folder is no error";

    // Root returns to the top in one step from depth 2 and sets the depth to 0, with the first row
    // marked.
    ClickOn(IDC_ROOT);
    EXPECT_EQ(Path(), "//Root/");
    EXPECT_EQ(dlg->m_nDepth, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "Photos", "readme.txt"}));
    EXPECT_EQ(dlg->m_listItems.GetSelectionMark(), 0);
}

// Checks each action twice: in the list the window shows and in the folder on disk.
TEST_F(BrowserEndToEnd, UsbCreateRenameAndDeleteAFolderAndAFile) {
    ConnectTo({{"name", "Stick"}, {"connection", 4}, {"category", 3}});
    TypeName("New folder");
    ClickOn(IDC_CREATE);
    EXPECT_TRUE(fs::is_directory(Storage() / "New folder"));
    EXPECT_EQ(Path(), "//Root/") << "a USB device stays where it was";
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "New folder", "Photos", "readme.txt"}));

    // "New folder" sorts between "Music" and "Photos", which makes it row 1.
    ClickRow(IDC_ITEM_LIST, 1);
    TypeName("Renamed");
    ClickOn(IDC_RENAME);
    EXPECT_TRUE(fs::is_directory(Storage() / "Renamed"));
    // Rows are looked up by name from here on, since every rename or delete can move them:
    // "notes.txt" is row 3 until "Renamed" is deleted, then row 2.
    ClickRow(IDC_ITEM_LIST, RowOf("readme.txt"));
    TypeName("notes.txt");
    ClickOn(IDC_RENAME);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "Photos", "Renamed", "notes.txt"}));

    ClickRow(IDC_ITEM_LIST, RowOf("Renamed"));
    ClickOn(IDC_DELETE);
    ClickRow(IDC_ITEM_LIST, RowOf("notes.txt"));
    ClickOn(IDC_DELETE);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "Photos"}));
    EXPECT_FALSE(fs::exists(Storage() / "Renamed"));
    EXPECT_FALSE(fs::exists(Storage() / "notes.txt"));
    // One click, one action: a second run would have reported what was gone
    // or already there.
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{});
}

// Tries a name with a slash and then an empty one. They lead to different messages, and the first
// must leave both the list and the disk unchanged.
TEST_F(BrowserEndToEnd, ARefusedNameIsReportedOnceAndTheListStaysRight) {
    ConnectTo({{"name", "Stick"}, {"connection", 4}, {"category", 3}});
    TypeName("a/b");
    ClickOn(IDC_CREATE);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Error: New folder name is not correct."});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "Photos", "readme.txt"}));
    EXPECT_EQ(Path(), "//Root/");
    // A slash taken as a path separator would have left a folder "a" behind.
    EXPECT_FALSE(fs::exists(Storage() / "a"));
    TypeName("");
    ClickOn(IDC_CREATE);
    // NewBoxes still returns the first message here, so the list holds both in order, and a
    // repeated message would show as an extra entry.
    EXPECT_EQ(NewBoxes(), (std::vector<std::string>{"Error: New folder name is not correct.",
                                                    "Please, enter the new folder's name."}));
}

// Differs from the USB case in two ways: renaming is not offered, and creating a folder also
// enters it.
TEST_F(BrowserEndToEnd, BluetoothOnASlowLinkEntersTheFolderItCreates) {
    ConnectTo({{"name", "K800i"},
               {"connection", 1},
               {"category", 1},
               {"services", 17},
               {"latency_ms", 150},
               {"bytes_per_second", 20000}});
    EXPECT_FALSE(dlg->m_btnRename.IsWindowEnabled()) << "no renaming over Bluetooth";
    ClickRow(IDC_ITEM_LIST, 0);
    EXPECT_FALSE(dlg->m_btnRename.IsWindowEnabled()) << "a selection does not enable it";
    ClickOn(IDC_DOWN);
    DoubleClickRow(RowOf("Rock"));
    EXPECT_EQ(Path(), "//Root/Music/Rock/");
    // Rock lies two levels down, so it takes two clicks to get back to the top.
    ClickOn(IDC_UP);
    ClickOn(IDC_UP);
    EXPECT_EQ(Path(), "//Root/");

    TypeName("Inbox");
    ClickOn(IDC_CREATE);
    EXPECT_EQ(Path(), "//Root/Inbox/") << "the device entered its new folder";
    EXPECT_EQ(dlg->m_nDepth, 1);
    EXPECT_EQ(dlg->m_listItems.GetItemCount(), 0);
    EXPECT_EQ(dlg->m_editPhase.GetWindowText(), "Item is empty");
    // The new folder can only be marked in its parent's list, so the test goes up before deleting
    // it.
    ClickOn(IDC_UP);
    EXPECT_EQ(Path(), "//Root/");
    // Stops the test here if the folder is not listed, because the next click needs a real row.
    ASSERT_NE(RowOf("Inbox"), -1);
    ClickRow(IDC_ITEM_LIST, RowOf("Inbox"));
    ClickOn(IDC_DELETE);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Music", "Photos", "readme.txt"}));
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{});
}

// Presses Enter inside a listing that is still running. The click on Go Down has not returned when
// the key arrives, so the second level is requested from within the first.
TEST_F(BrowserEndToEnd, EnterOnAListedRowWhileTheLevelIsStillListedGoesDown) {
    fs::create_directories(Storage() / "Photos" / "Sub" / "Deeper");
    // Sixty files make the listing long enough to interrupt. Starting at 100 keeps every number at
    // three digits.
    for (int i = 0; i < 60; ++i)
        std::ofstream(Storage() / "Photos" / ("img" + std::to_string(100 + i) + ".jpg")) << i;
    ConnectTo({{"name", "Stick"}, {"connection", 4}, {"category", 3}});
    ClickRow(IDC_ITEM_LIST, RowOf("Photos"));
    bool pressed = false;
    QTimer tester;
    // Single-shot, so the key is pressed once. The callback starts the timer again itself for as
    // long as it has to wait.
    tester.setSingleShot(true);
    QObject::connect(&tester, &QTimer::timeout, [&] {
        // Row 0 shows "Sub" only after the new level has begun to fill. Until then the callback
        // tries again in 20 ms, so it never clicks a row of the old level.
        if (dlg->m_listItems.GetItemText(0, 1) != "Sub") return tester.start(20);
        ClickRow(IDC_ITEM_LIST, 0);
        QTest::keyClick(Widget(IDC_ITEM_LIST), Qt::Key_Return);
        pressed = true;
    });
    tester.start(50);
    ClickOn(IDC_DOWN);
    // If the listing ended before the key press, the checks below would not be testing the
    // overlap.
    ASSERT_TRUE(pressed);
    EXPECT_EQ(Path(), "//Root/Photos/Sub/");
    // Depth 2 counts both steps, Photos and Sub, although the second began before the first was
    // finished.
    EXPECT_EQ(dlg->m_nDepth, 2);
    EXPECT_EQ(Names(), std::vector<std::string>{"Deeper"}) << "nothing of the level left behind";
    EXPECT_TRUE(Widget(IDC_ITEM_LIST)->isVisible()) << "the window is still open";
}

TEST_F(BrowserEndToEnd, TheWindowStaysAliveWhileALongLevelIsListed) {
    for (int i = 0; i < 60; ++i)
        std::ofstream(Storage() / "Photos" / ("img" + std::to_string(100 + i) + ".jpg")) << i;
    ConnectTo({{"name", "Stick"}, {"connection", 4}, {"category", 3}});
    ClickRow(IDC_ITEM_LIST, RowOf("Photos"));
    // While the 60 rows come in (at least 600 ms of waits), the list is shown,
    // partly filled, and a click on the window is taken.
    std::vector<int> rowsSeen;
    QTimer probe;
    // The probe can fire during the click only if the listing lets events through, so its records
    // show whether the window was alive.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        rowsSeen.push_back(Table(IDC_ITEM_LIST)->rowCount());
        EXPECT_TRUE(Widget(IDC_ITEM_LIST)->isVisible());
    });
    probe.start(100);
    ClickOn(IDC_DOWN);
    // Stopped before the checks, so that rowsSeen holds only what was seen during the listing.
    probe.stop();
    EXPECT_EQ(dlg->m_listItems.GetItemCount(), 60);
    // Separates a window that never ran during the listing from one that ran but never showed a
    // partly filled list.
    ASSERT_FALSE(rowsSeen.empty());
    // The limits are strict: 0 could be the list just cleared and 60 the finished one, and neither
    // proves that rows appeared bit by bit.
    EXPECT_TRUE(std::any_of(rowsSeen.begin(), rowsSeen.end(), [](int rows) {
        return rows > 0 && rows < 60;
    })) << "the window ran while the list filled";
}
}  // namespace

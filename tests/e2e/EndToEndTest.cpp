// The real program on the Qt backend against the real component, on devices
// simulated in temporary folders: what a tester does, click by click.
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/e2e/EndToEndFixture.h"
#include "tools/ipod/IpodMaker.h"

namespace {
using EndToEnd = EndToEndFixture;

// Connect follows the services of the selected row: the stick has them as soon as it is found,
// while the phone has to be asked first. The test walks through both cases, then makes a whole
// connection and takes it down again.
TEST_F(EndToEnd, DetectServicesConnectBrowseInformationAndDisconnect) {
    // The stick comes first in the file on purpose, so the row order checked below can only come
    // from the order of the searches.
    Devices({{{"name", "Stick"}, {"connection", 4}, {"category", 3}, {"folder", "stick"}},
             {{"name", "K800i"},
              {"connection", 1},
              {"category", 1},
              {"folder", "phone"},
              {"services", 17},
              {"manufacturer", "Sony Ericsson"},
              {"serial", "3541"},
              {"firmware", "R8BE"},
              {"memory", "Memory Stick"}}});
    CQuillonDlg& d = Open();
    ClickOn(IDC_DETECT);
    // Bluetooth is searched first, so the phone is the first row.
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 2);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 0), "K800i");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 1), "Bluetooth");
    EXPECT_EQ(d.m_listDevices.GetItemText(1, 0), "Stick");

    // Selecting the stick is enough to enable Connect, as its services are known without asking
    // the device.
    ClickRow(IDC_DEVICE_LIST, 1);
    EXPECT_EQ(d.m_listDevices.GetItemText(1, 4), "File Transfer");
    EXPECT_TRUE(d.m_btnConnect.IsWindowEnabled());
    // Going back to the phone has to disable Connect again, which shows that the button is set
    // anew for each selection.
    ClickRow(IDC_DEVICE_LIST, 0);
    EXPECT_EQ(d.m_listDevices.GetSelectionMark(), 0);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), "Unknown") << "services 255 until detected";
    EXPECT_FALSE(d.m_btnConnect.IsWindowEnabled());
    // Only the selected row is asked. The 17 given in the device list now reads as two services,
    // and Connect becomes available.
    ClickOn(IDC_DETECT_SERVICES);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), "Object Push + File Transfer");
    ASSERT_TRUE(d.m_btnConnect.IsWindowEnabled());

    ClickOn(IDC_CONNECT);
    EXPECT_TRUE(Shown("You will be connected to device K800i"));
    EXPECT_TRUE(Shown("Connection with device K800i has passed successfully."));
    EXPECT_EQ(d.m_bConnected, 1);
    // The item list takes the place of the device list while connected; disconnecting swaps them
    // back.
    EXPECT_TRUE(Widget(IDC_ITEM_LIST)->isVisible());
    EXPECT_FALSE(Widget(IDC_DEVICE_LIST)->isVisible());
    EXPECT_EQ(d.m_editDevice.GetWindowText(), "Device: K800i");
    EXPECT_EQ(d.m_editManufacturer.GetWindowText(), "Sony Ericsson");
    EXPECT_EQ(d.m_editFirmware.GetWindowText(), "R8BE");
    ASSERT_EQ(d.m_listMemories.GetItemCount(), 1);
    EXPECT_EQ(d.m_listMemories.GetItemText(0, 0), "Memory Stick");
    EXPECT_FALSE(d.m_btnRename.IsWindowEnabled()) << "no renaming over Bluetooth";

    ClickOn(IDC_DISCONNECT);
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_TRUE(Widget(IDC_DEVICE_LIST)->isVisible());
    // Both rows are still there without a new detection; only the state in column 2 tells that the
    // phone was left.
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 2);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 2), "disconnected");
}

// A fault names the operation that fails and the code it fails with. The user gets two boxes, the
// error itself and then the result for the named device, and can start again because Detect stays
// enabled.
TEST_F(EndToEnd, ASimulatedConnectionFaultIsReported) {
    Devices({{{"name", "Broken"},
              {"connection", 4},
              {"category", 1},
              {"folder", "broken"},
              {"faults", {{"Connect", 21}}}}});
    CQuillonDlg& d = Open();
    ClickOn(IDC_DETECT);
    ClickOn(IDC_CONNECT);
    EXPECT_TRUE(Shown("Error: Connection with mobile device failed."));
    EXPECT_TRUE(Shown("Connection with device Broken has passed unsuccessfully."));
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_TRUE(d.m_btnDetect.IsWindowEnabled());
}

// A single click on Connect covers the whole path: the first attempt fails with 264, the question
// is answered, the database is made and the second attempt succeeds. No further click is made
// here.
TEST_F(EndToEnd, ADamagedIpodDatabaseIsRecreatedAndTheConnectionRetried) {
    Devices({{{"name", "iPod"},
              {"connection", 4},
              {"category", 6},
              {"model", 9},
              {"folder", "ipod"},
              {"faults", {{"Connect", 264}}}}});
    CQuillonDlg& d = Open();
    ClickOn(IDC_DETECT);
    // Detecting an iPod leaves the playlist mode, 2, switched on, which is why the create button
    // reads "Create playlist" once connected.
    ASSERT_EQ(d.m_nLibraryMode, 2);
    ClickOn(IDC_CONNECT);
    EXPECT_TRUE(Shown("Error: Wrong format of file iTunesDB."));
    EXPECT_TRUE(
        Shown("Wrong format of iPod's database (iTunesDB, iTunesSD). Do you want to make "
              "a new database? Your audio/video files will be automatically deleted!"));
    EXPECT_TRUE(Shown("Connection with device iPod has passed successfully."));
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_EQ(d.m_btnCreate.GetWindowText(), "Create playlist");
}
TEST_F(EndToEnd, ARealIpodWithADamagedDatabaseIsRepairedAfterTheQuestion) {
    // An iPod made with libgpod whose iTunesDB a pulled drive has spoilt.
    const auto ipod = dir.path() / "ipod";
    ASSERT_TRUE(ipodmaker::MakeIpod(ipod, "MA450", "Real iPod"));
    {
        // The library lives in a block of its own, so it is gone before its database is damaged
        // and the program opens the folder.
        ipodmaker::Library library(ipod);
        const auto song = dir.path() / "song.mp3";
        ipodmaker::WriteMp3(song, "Song", "Band", "Album", 1);
        ASSERT_TRUE(library.AddTrack(song, "Song", 1));
        ASSERT_TRUE(library.Write());
    }
    const auto db = ipod / "iPod_Control" / "iTunes" / "iTunesDB";
    // Opening for both reading and writing keeps the file's contents, so only the first four bytes
    // change; opening for writing alone would empty it. The temporary stream closes at the end of
    // the statement, before the program reads the file.
    std::fstream(db, std::ios::in | std::ios::out | std::ios::binary).write("XXXX", 4);
    Devices({{{"name", "Real iPod"}, {"connection", 4}, {"category", 6}, {"folder", "ipod"}}});
    CQuillonDlg& d = Open();
    ClickOn(IDC_DETECT);
    ASSERT_EQ(d.m_nLibraryMode, 2);
    ClickOn(IDC_CONNECT);
    EXPECT_TRUE(Shown("Error: Wrong format of file iTunesDB."));
    EXPECT_TRUE(
        Shown("Wrong format of iPod's database (iTunesDB, iTunesSD). Do you want to make "
              "a new database? Your audio/video files will be automatically deleted!"));
    EXPECT_TRUE(Shown("Connection with device Real iPod has passed successfully."));
    EXPECT_EQ(d.m_bConnected, 1);
    // After OK the iPod holds an empty library: the master and podcast playlists alone.
    ipodmaker::Library library(ipod);
    ASSERT_TRUE(library.ok());
    EXPECT_EQ(library.PlaylistNames(), (std::vector<std::string>{"Real iPod", "Podcasts"}));
    // The master playlist bears the iPod's name, and the song added before the damage must be gone
    // from it.
    EXPECT_TRUE(library.TrackTitles("Real iPod").empty());
}
}  // namespace

namespace {
using EndToEndWait = EndToEnd;

TEST_F(EndToEndWait, OneConnectAsksItsQuestionOnce) {
    Devices({{{"name", "Stick"}, {"connection", 4}, {"category", 3}, {"folder", "stick"}}});
    CQuillonDlg& d = Open();
    ClickOn(IDC_DETECT);
    ClickOn(IDC_CONNECT);
    // Shown cannot tell one box from two, so the exact texts are counted: a second question or
    // result from the same click makes the count 2.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "You will be connected to device Stick"), 1);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(),
                         "Connection with device Stick has passed successfully."),
              1);
    EXPECT_EQ(d.m_bConnected, 1);
}

TEST_F(EndToEndWait, CancelEndsAFullBluetoothSearchAtOnce) {
    // A full search takes four times the quick one: four seconds here.
    Devices({{{"name", "K800i"}, {"connection", 1}, {"category", 1}, {"folder", "phone"}},
             {{"name", "Stick"}, {"connection", 4}, {"category", 3}, {"folder", "stick"}}},
            {{"bluetooth_search_ms", 1000}});
    CQuillonDlg& d = Open();
    QTest::mouseClick(Widget(IDC_QUICK_BLUETOOTH), Qt::LeftButton);
    ASSERT_EQ(d.m_chkQuickBluetooth.GetCheck(), BST_UNCHECKED);

    QElapsedTimer sinceCancel;
    // Starting as false, cancelWasEnabled fails its check if the timer never fires during the
    // search.
    bool cancelWasEnabled = false, detectWasEnabled = true;
    // The timer has to be armed before the click on Detect, because that click returns only when
    // the detection is over. The lambda runs inside the handler's own wait.
    QTimer::singleShot(1000, [&] {
        cancelWasEnabled = Widget(IDC_CANCEL_OP)->isEnabled();
        detectWasEnabled = d.m_btnDetect.IsWindowEnabled();
        sinceCancel.start();
        QTest::mouseClick(Widget(IDC_CANCEL_OP), Qt::LeftButton);
    });
    QElapsedTimer detection;
    detection.start();
    ClickOn(IDC_DETECT);
    // The clock is valid only if the timer fired while Detect was still waiting; otherwise -1
    // marks a search that ended too early to be cancelled.
    const qint64 afterCancel = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    EXPECT_TRUE(cancelWasEnabled) << "Cancel is offered during the search";
    EXPECT_TRUE(detectWasEnabled) << "a detection disables nothing but uses Cancel";
    ASSERT_GE(afterCancel, 0) << "the search ended before Cancel was pressed";
    // Without Cancel the search would have run three seconds more.
    EXPECT_LT(afterCancel, 400) << "the detection went on after Cancel";
    RecordProperty("msAfterCancel", static_cast<int>(afterCancel));
    std::printf("detection over %lld ms after Cancel (%lld ms in all)\n",
                static_cast<long long>(afterCancel), static_cast<long long>(detection.elapsed()));
    EXPECT_EQ(d.m_listDevices.GetItemCount(), 0) << "the devices were removed";
    EXPECT_FALSE(Widget(IDC_CANCEL_OP)->isEnabled());
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_TRUE(d.m_bCancelled);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Error: Operation was cancelled."), 0)
        << "the removal, not the search, is what the wait reports";
}

// Closing the window while a handler waits: the tester confirms, and then
// nothing more is shown, whichever handler was waiting.
struct CloseCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    int button;  // the handler that is waiting when the window is closed
};
class EndToEndClose : public EndToEnd, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(EndToEndClose, InsideAWaitEndsTheProgramQuietly) {
    const nlohmann::json slow = {{{"name", "Slow"},
                                  {"connection", 4},
                                  {"category", 3},
                                  {"folder", "slow"},
                                  {"latency_ms", 1500}}};
    // Either wait lasts 1500 ms, by the search or by the device's latency, so closing after 400 ms
    // falls inside it.
    Devices(slow, {{"bluetooth_search_ms", 1500}});
    CQuillonDlg& d = Open();
    if (GetParam().button == IDC_CONNECT) {
        // Rewriting the list without the setting brings back the 20 ms search, so this preparing
        // detection is short and the slow step left is the connection.
        Devices(slow);
        ClickOn(IDC_DETECT);
        ASSERT_TRUE(d.m_btnConnect.IsWindowEnabled());
        // Boxes from the preparation are dropped, as the whole list is compared at the end.
        boxes.clear();
    }
    QTimer::singleShot(400, [&] { Window().close(); });
    ClickOn(GetParam().button);
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(d.Result(), IDCANCEL);
    EXPECT_FALSE(d.m_spDevice) << "the component was released";
    std::vector<std::string> expected;
    // The connection asks its question before it waits, so that box comes ahead of the one about
    // exiting; a detection shows the exit question alone.
    if (GetParam().button == IDC_CONNECT)
        expected.push_back("You will be connected to device Slow");
    expected.push_back("Are you sure you want to exit?");
    EXPECT_EQ(boxes, expected) << "no error and no result after the window closed";
}

INSTANTIATE_TEST_SUITE_P(Handlers, EndToEndClose,
                         ::testing::Values(CloseCase{"Detection", IDC_DETECT},
                                           CloseCase{"Connection", IDC_CONNECT}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace

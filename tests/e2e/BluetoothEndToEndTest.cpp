// The real program on the Qt backend against the real component, with a
// Bluetooth phone served by BlueZ and obexd mocked on private buses.
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "tests/e2e/EndToEndFixture.h"
#include "tests/rigs/bluez/BluezRig.h"

namespace {
namespace fs = std::filesystem;

constexpr int kBluetoothEntry = 1;  // of the connection-type box

// Runs the program against a mocked adapter with one phone on it. SetUp prepares the phone before
// any window opens, and the tests then work by clicks and compare what the window shows with the
// files and sessions on the rig's side.
class BluetoothEndToEnd : public EndToEndFixture {
  protected:
    void SetUp() override {
        EndToEndFixture::SetUp();
        SetEnv("TESSARO_BLUETOOTH_SEARCH_MS", "200");
        // Built inside the fixture's directory, so the base SetUp has to come first.
        rig = std::make_unique<BluezRig>(dir.path());
        rig->AddAdapter("hci0");
        const auto phone = rig->AddDevice("hci0", "11:22:33:44:55:66", "Pocket phone");
        rig->SetClass(phone, 0x5A020C);
        // The two profiles that the window later lists as "Object Push + File Transfer" once
        // services are detected.
        rig->SetUuids(phone, {kObjectPushUuid, kFileTransferUuid});
        rig->SetModalias(phone, "bluetooth:v0001p0042d0100");
    }
    void TearDown() override {
        // Called by itself so that the window side ends while the mocked services still answer.
        // The rig goes next, and the rest of the base teardown follows.
        QtFixture::TearDown();
        rig.reset();
        EndToEndFixture::TearDown();
    }
    // "Bluetooth" in the connection-type box, chosen with the keyboard.
    void ChooseBluetooth() { ChooseConnection(kBluetoothEntry); }
    // Detects the phone, its services, and connects to it, each by a click.
    CQuillonDlg& Connected() {
        Open();
        ChooseBluetooth();
        // The qualified name reaches the base version, which this method hides. Without it the
        // call would recurse without end.
        return EndToEndFixture::Connected();
    }

    // Held by pointer so that TearDown can end it at a chosen moment and a test can replace it
    // with another.
    std::unique_ptr<BluezRig> rig;
};

TEST_F(BluetoothEndToEnd, DetectAPhoneItsServicesConnectAndDisconnect) {
    std::filesystem::create_directories(rig->Phone() / "Pictures");
    std::ofstream(rig->Phone() / "hello.txt") << "hello";
    CQuillonDlg& d = Open();
    ChooseBluetooth();
    ClickOn(IDC_DETECT);
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 1);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 0), "Pocket phone");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 1), "Bluetooth");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 3), "Mobile phone");
    // Detecting devices does not ask for their services; the same cell is filled by the click on
    // Detect services below.
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), "Unknown");

    ClickRow(IDC_DEVICE_LIST, 0);
    ClickOn(IDC_DETECT_SERVICES);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), "Object Push + File Transfer");
    ClickOn(IDC_CONNECT);
    EXPECT_TRUE(Shown("Connection with device Pocket phone has passed successfully."));
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_EQ(d.m_editManufacturer.GetWindowText(), "Nokia");
    EXPECT_EQ(d.m_editSerial.GetWindowText(), "11:22:33:44:55:66");
    // Counted on the phone's side: connecting opens exactly one session, and disconnecting must
    // bring it back to 0.
    EXPECT_EQ(rig->Sessions(), 1u);

    ClickOn(IDC_DISCONNECT);
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_EQ(rig->Sessions(), 0u);
}

TEST_F(BluetoothEndToEnd, BrowseDownIntoAFolderOfThePhoneCopyIntoItAndGoBackUp) {
    fs::create_directories(rig->Phone() / "Pictures" / "Holiday");
    std::ofstream(rig->Phone() / "Pictures" / "cat.jpg") << "miaow";
    std::ofstream(rig->Phone() / "hello.txt") << "hello";
    CQuillonDlg& d = Connected();
    EXPECT_EQ(Path(), "//Root/");
    // The folder comes before the file, so row 1 in the checks below is hello.txt, whose 5 bytes
    // are "hello".
    EXPECT_EQ(Names(), (std::vector<std::string>{"Pictures", "hello.txt"}));
    EXPECT_EQ(d.m_listItems.GetItemText(1, 0), "FILE");
    EXPECT_EQ(d.m_listItems.GetItemText(1, 4), "5");
    EXPECT_FALSE(d.m_btnUp.IsWindowEnabled());

    MarkItem("Pictures");
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Path(), "//Root/Pictures/");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Holiday", "cat.jpg"}));
    EXPECT_EQ(d.m_nDepth, 1);
    EXPECT_TRUE(d.m_btnUp.IsWindowEnabled());
    // A copy made here lands in the folder the window shows, not at the top.
    const fs::path note = local / "note.txt";
    std::ofstream(note) << "in Pictures";
    // Prepared before the click, because the dialog opens and is answered while ClickOn is still
    // running.
    TypeIntoFileDialog(note);
    ClickOn(IDC_COPY_TO);
    EXPECT_EQ(Bytes(rig->Phone() / "Pictures" / "note.txt"), Bytes(note));
    EXPECT_FALSE(fs::exists(rig->Phone() / "note.txt"));
    // The list is refreshed after the copy without a further click.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Holiday", "cat.jpg", "note.txt"}));

    ClickOn(IDC_UP);
    EXPECT_EQ(Path(), "//Root/");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Pictures", "hello.txt"}));
    // The depth counts levels below the root, 1 in Pictures and 0 here, and Up is usable only
    // above 0.
    EXPECT_EQ(d.m_nDepth, 0);
    EXPECT_FALSE(d.m_btnUp.IsWindowEnabled());
    EXPECT_EQ(NewBoxes(), Strings{});
    EXPECT_EQ(rig->Sessions(), 1u) << "browsing stays in the one session";
}

TEST_F(BluetoothEndToEnd, AFileCopiedToThePhoneAndBackIsTheSame) {
    rig->Pace(65536, 5);
    // Spaces, an umlaut-like letter and an emoji outside the basic plane check that the name
    // survives each conversion on the way to the phone and back.
    const fs::path original = local / "Große Datei 😀.bin";
    // 17 bytes past 1 MiB, so the size is no multiple of a round block size and a lost or padded
    // tail would show in the comparison.
    MakeFile(original, 1024 * 1024 + 17, 1);
    CQuillonDlg& d = Connected();

    TypeIntoFileDialog(original);
    ClickOn(IDC_COPY_TO);
    EXPECT_EQ(Bytes(rig->Phone() / original.filename()), Bytes(original));
    EXPECT_EQ(Entries(rig->Phone()), std::vector<std::string>{original.filename().string()})
        << "nothing staged is left on the phone";
    EXPECT_EQ(Names(), std::vector<std::string>{original.filename().string()})
        << "the list shows the new file";

    MarkItem(original.filename().string());
    const fs::path back = local / "back again.bin";
    TypeIntoFileDialog(back);
    ClickOn(IDC_COPY_FROM);
    EXPECT_EQ(Bytes(back), Bytes(original));
    EXPECT_EQ(Entries(local), (std::vector<std::string>{"Große Datei 😀.bin", "back again.bin"}));
    EXPECT_EQ(dialogTitles, (std::vector<std::string>{"Open file to send on mobile device",
                                                      "Open folder to save file"}))
        << "one dialog a click, with its title";
    EXPECT_EQ(NewBoxes(), Strings{});
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
}

// What the window shows while a transfer is under way, looked at as a tester
// does whenever `underWay` holds.
class WatchWhile {
  public:
    // Looks at the widgets from a timer, which fires as long as the click under test keeps the
    // event loop running. The progress control is held by reference and must outlive this object.
    WatchWhile(QWidget* cancel, CProgressCtrl& progress, std::function<bool()> underWay) {
        QObject::connect(&timer_, &QTimer::timeout, [this, cancel, &progress, underWay] {
            if (!underWay()) return;
            ++looks;
            // Stays true once Cancel was seen enabled, as it is disabled again by the time the
            // click returns.
            cancelUsable = cancelUsable || cancel->isEnabled();
            maxProgress = std::max(maxProgress, progress.GetPos());
        });
        timer_.start(20);
    }
    int looks = 0;
    bool cancelUsable = false;
    int maxProgress = 0;

  private:
    // A member, so the timer stops with the object and its callback cannot run on a destroyed one.
    QTimer timer_;
};

TEST_F(BluetoothEndToEnd, AFileSentByObjectPushLandsOnThePhoneWithoutConnecting) {
    rig->Pace(16384, 20);
    const fs::path picture = local / "holiday 🌴.jpg";
    MakeFile(picture, 300 * 1024, 5);
    CQuillonDlg& d = Open();
    ChooseBluetooth();
    ClickOn(IDC_DETECT);
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 1);
    ClickRow(IDC_DEVICE_LIST, 0);
    ClickOn(IDC_DETECT_SERVICES);
    TypeIntoFileDialog(picture);
    const fs::path landed = rig->Phone() / picture.filename();
    WatchWhile watch(Widget(IDC_CANCEL_OP), d.m_progress, [&] {
        // The file does not exist until the first bytes arrive. The overload with an error code
        // reports that, where the other would throw inside the timer's callback.
        std::error_code ec;
        const auto size = fs::file_size(landed, ec);
        // Under way means partly arrived: more than 0 and fewer than 307200 bytes, the size made
        // above. Both numbers have to change together.
        return !ec && size > 0 && size < 300 * 1024;
    });
    ClickOn(IDC_SEND);
    // Without a look at a half-arrived file, the two checks below would have nothing to go on.
    EXPECT_GT(watch.looks, 0) << "the click returned before the file had arrived";
    EXPECT_TRUE(watch.cancelUsable) << "Cancel is offered while sending";
    EXPECT_GT(watch.maxProgress, 0) << "progress moves while sending";
    EXPECT_EQ(dialogTitles, std::vector<std::string>{"Open file to send on mobile device"});
    EXPECT_EQ(Bytes(landed), Bytes(picture));
    EXPECT_EQ(d.m_bConnected, 0) << "sending connects nothing";
    EXPECT_EQ(rig->Sessions(), 0u) << "the object-push session is closed after sending";
    EXPECT_TRUE(Widget(IDC_SEND)->isEnabled());
    EXPECT_TRUE(Widget(IDC_CONNECT)->isEnabled()) << "services 17 offer a connection";
    EXPECT_EQ(NewBoxes(), Strings{});
}

TEST_F(BluetoothEndToEnd, WithoutAnAdapterABluetoothSearchSaysBluetoothIsNotAvailable) {
    // Ends the old rig before the new one is built in the same directory. Assigning directly would
    // build the second while the first still ran.
    rig.reset();
    // The new rig gets no AddAdapter call, so the search has no adapter to use.
    rig = std::make_unique<BluezRig>(dir.path(), BluezRig::Parts{true, false});
    CQuillonDlg& d = Open();
    ChooseBluetooth();
    ClickOn(IDC_DETECT);
    EXPECT_TRUE(Shown("Error: Bluetooth connection is not available."));
    EXPECT_EQ(d.m_listDevices.GetItemCount(), 0);
}
}  // namespace

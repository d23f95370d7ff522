// The real program on the Qt backend against the real component, with an
// iPhone on USB: the stand-in phone behind a stand-in usbmuxd
// (tests/rigs/iphone), every library of the computer's side real.
#include <csignal>
#include <fstream>
#include <memory>

#include "tests/e2e/RigEndToEndFixture.h"
#include "tests/rigs/iphone/PhoneRig.h"

namespace {
namespace fs = std::filesystem;

constexpr int kUsbIphoneEntry = 6;  // of the connection-type box

// The constructor passes on only the box entry; the rig itself is made in Start, so each test
// calls Start before it puts files on the phone, detects or connects.
class IphoneEndToEnd : public RigEndToEndFixture<phonerig::Rig> {
  protected:
    IphoneEndToEnd() : RigEndToEndFixture(kUsbIphoneEntry) {}
    std::string RigLog() const override { return rig->Log(); }
    // `phone` is copied into a one-element vector, so its fields must be set before the call; a
    // later change goes through rig->Set with index 0. Tests count on the folders made here: a
    // phone with nothing added lists exactly DCIM and Downloads at its top level.
    void Start(phonerig::Phone phone = {}) {
        rig = std::make_unique<phonerig::Rig>(dir.path(), std::vector{phone});
        fs::create_directories(rig->Folder() / "DCIM" / "100APPLE");
        fs::create_directories(rig->Folder() / "Downloads");
    }
    // Reads the log below the XDG_STATE_HOME that SetUp points into the test's folder. A missing
    // file gives an empty string, so a search for a message in it fails.
    std::string MobileList() const {
        std::ifstream in(dir.path() / "state" / "tessaro" / "MobileList.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(IphoneEndToEnd, DetectThePhoneConnectAndBrowseItsPhotos) {
    Start();
    MakeFile(rig->Folder() / "DCIM" / "100APPLE" / "IMG_0001.JPG", 4096, 1);
    CQuillonDlg& d = Detected();
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 1);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 0), "Ana's iPhone");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 1), "USB-iPhone/iPod touch");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 3), "Apple iPhone");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), "File Transfer");

    ConnectTheDevice();
    EXPECT_EQ(d.m_editManufacturer.GetWindowText(), "Apple");
    EXPECT_EQ(d.m_editSerial.GetWindowText(), "F2LXQ0AAAAAA");
    EXPECT_EQ(Names(), (Strings{"DCIM", "Downloads"}));
    MarkItem("DCIM");
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Names(), Strings{"100APPLE"});
    MarkItem("100APPLE");
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Names(), Strings{"IMG_0001.JPG"});
    EXPECT_EQ(Path(), "//Root/DCIM/100APPLE/");
    EXPECT_EQ(NewBoxes(), Strings{});
}

TEST_F(IphoneEndToEnd, APhotoCopiedFromThePhoneAndAFileToIt) {
    Start();
    const fs::path photo = rig->Folder() / "DCIM" / "100APPLE" / "IMG_0002.HEIC";
    MakeFile(photo, 300 * 1024 + 7, 2);
    CQuillonDlg& d = Connected();
    MarkItem("DCIM");
    ClickOn(IDC_DOWN);
    MarkItem("100APPLE");
    ClickOn(IDC_DOWN);
    MarkItem("IMG_0002.HEIC");
    const fs::path back = local / "IMG_0002.HEIC";
    // The answer is queued before the click because the dialog opens while the copy command runs;
    // with an empty queue AnswerFileDialog would cancel it.
    TypeIntoFileDialog(back);
    ClickOn(IDC_COPY_FROM);
    EXPECT_EQ(Bytes(back), Bytes(photo));

    // The window is still in 100APPLE, so the copy lands there, and the non-ASCII name must come
    // through the dialog, the phone and the list unchanged.
    const fs::path original = local / "Fotó 写真.jpg";
    MakeFile(original, 200 * 1024 + 3, 3);
    TypeIntoFileDialog(original);
    ClickOn(IDC_COPY_TO);
    EXPECT_EQ(Bytes(rig->Folder() / "DCIM" / "100APPLE" / original.filename()), Bytes(original));
    EXPECT_EQ(Names(), (Strings{"Fotó 写真.jpg", "IMG_0002.HEIC"}));
    EXPECT_EQ(NewBoxes(), Strings{});
    EXPECT_EQ(d.m_bConnected, 1);
}

TEST_F(IphoneEndToEnd, CancelALargeCopyToThePhone) {
    phonerig::Phone phone;
    phone.rate = 6'000'000;
    Start(phone);
    const fs::path original = local / "big.bin";
    // At 12,582,912 bytes the file is over twice the rate figure set above, which keeps the copy
    // going long enough to be cancelled midway.
    MakeFile(original, 12 << 20, 4);
    CQuillonDlg& d = Connected();
    CancelMidCopyTo(d, original);
    // Connected leaves the window at the top level, so a partial big.bin would turn up here as a
    // third entry.
    EXPECT_EQ(Entries(rig->Folder()), (Strings{"DCIM", "Downloads"}))
        << "nothing half-sent stays on the phone";
    EXPECT_EQ(Names(), (Strings{"DCIM", "Downloads"}));
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_FALSE(Widget(IDC_CANCEL_OP)->isEnabled());
}

TEST_F(IphoneEndToEnd, UnpluggedDuringACopyTheWindowSaysSoAndShowsTheDevicesAgain) {
    phonerig::Phone phone;
    phone.rate = 6'000'000;
    Start(phone);
    MakeFile(rig->Folder() / "video.mov", 12 << 20, 5);
    CQuillonDlg& d = Connected();
    UnplugMidCopyFrom(d, "video.mov");

    // A fatal assertion inside a helper ends only that helper; the macro ends the test too, so the
    // checks below do not run after a failed reconnection.
    ASSERT_NO_FATAL_FAILURE(PlugBackAndConnect(d));
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_EQ(Names(), (Strings{"DCIM", "Downloads", "video.mov"}));
}

TEST_F(IphoneEndToEnd, ALockedPhonesConnectSaysToUnlockIt) {
    phonerig::Phone phone;
    phone.locked = true;
    Start(phone);
    CQuillonDlg& d = Detected();
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 1);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 0), "Ana's iPhone") << "listed though locked";
    // Clicked step by step because ConnectTheDevice asserts success, and here the first try must
    // fail.
    ClickRow(IDC_DEVICE_LIST, 0);
    ClickOn(IDC_CONNECT);
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_TRUE(Shown("Error: Connection with mobile device failed."))
        << ::testing::PrintToString(boxes);
    EXPECT_TRUE(Shown("Connection with device Ana's iPhone has passed unsuccessfully."));
    const std::string list = MobileList();
    EXPECT_NE(list.find("Ana's iPhone: PasswordProtected: the phone is locked: unlock it"),
              std::string::npos)
        << list;

    rig->Set(0, "locked", "false");
    // The row selected earlier still counts, so after unlocking one more click is enough, with no
    // new detection.
    ClickOn(IDC_CONNECT);
    EXPECT_EQ(d.m_bConnected, 1) << "unlocked, it connects";
}
}  // namespace

// The real program on the Qt backend against the real component, with an
// Android phone on USB: umtprd behind the emulated cable (tests/rigs/mtp).
#include <memory>

#include "tests/e2e/RigEndToEndFixture.h"
#include "tests/rigs/mtp/MtpRig.h"

namespace {
namespace fs = std::filesystem;

constexpr int kUsbMtpEntry = 4;  // of the connection-type box

class MtpEndToEnd : public RigEndToEndFixture<mtprig::Rig> {
  protected:
    MtpEndToEnd() : RigEndToEndFixture(kUsbMtpEntry) {}
    std::string RigLog() const override { return rig->Logs(); }
    // With one storage the connected window starts on that storage's contents; with two, the top
    // level lists the storages themselves and it takes one Down to enter either. The names and
    // paths a test expects depend on this.
    void Start(int storages = 1) {
        rig = std::make_unique<mtprig::Rig>(dir.path(), mtprig::Options{storages});
    }
};

TEST_F(MtpEndToEnd, DetectThePhoneConnectAndBrowseTwoLevelsOfAStorage) {
    Start(2);
    // The two storages get different contents, so the lists below show which one was opened.
    fs::create_directories(rig->Storage(0) / "DCIM" / "Camera");
    MakeFile(rig->Storage(0) / "DCIM" / "Camera" / "IMG_0001.jpg", 2048, 1);
    MakeFile(rig->Storage(1) / "card.txt", 10, 2);
    CQuillonDlg& d = Detected();
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 1);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 0), "Pixel 7");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 1), "USB-MTP");

    ConnectTheDevice();
    EXPECT_EQ(d.m_editManufacturer.GetWindowText(), "Google");
    EXPECT_EQ(d.m_editSerial.GetWindowText(), mtprig::kSerial);
    EXPECT_EQ(Names(), (Strings{"Internal shared storage", "SD card"}));
    EXPECT_FALSE(d.m_btnUp.IsWindowEnabled());

    MarkItem("Internal shared storage");
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Names(), Strings{"DCIM"});
    MarkItem("DCIM");
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Names(), Strings{"Camera"});
    // Depth is 0 at the list of storages, 1 inside a storage and 2 inside DCIM, which is why two
    // clicks on IDC_UP lead back to the storages.
    EXPECT_EQ(d.m_nDepth, 2);
    EXPECT_EQ(Path(), "//Root/Internal shared storage/DCIM/");
    ClickOn(IDC_UP);
    ClickOn(IDC_UP);
    EXPECT_EQ(Names(), (Strings{"Internal shared storage", "SD card"}));
    MarkItem("SD card");
    ClickOn(IDC_DOWN);
    EXPECT_EQ(Names(), Strings{"card.txt"});
    EXPECT_EQ(NewBoxes(), Strings{});
}

TEST_F(MtpEndToEnd, AFileCopiedToThePhoneAndBackIsTheSame) {
    Start();
    // umtprd 1.3.10 stores characters beyond the BMP wrongly (CESU-8): none here.
    const fs::path original = local / "Fotó 写真.jpg";
    // That is 716,803 bytes, not a whole number of 1024-byte blocks, so a lost or padded tail
    // would show in the comparison.
    MakeFile(original, 700 * 1024 + 3, 3);
    CQuillonDlg& d = Connected();
    TypeIntoFileDialog(original);
    ClickOn(IDC_COPY_TO);
    EXPECT_EQ(Bytes(rig->Storage() / original.filename()), Bytes(original))
        << ::testing::PrintToString(Entries(rig->Storage()));
    EXPECT_EQ(Names(), Strings{original.filename().string()});

    MarkItem(original.filename().string());
    // The copy comes back under another name; saved over the original, it would be compared with
    // itself.
    const fs::path back = local / "back.jpg";
    TypeIntoFileDialog(back);
    ClickOn(IDC_COPY_FROM);
    EXPECT_EQ(Bytes(back), Bytes(original));
    EXPECT_EQ(NewBoxes(), Strings{});
    EXPECT_EQ(d.m_bConnected, 1);
}

TEST_F(MtpEndToEnd, CancelALargeCopyToThePhone) {
    Start();
    const fs::path original = local / "big.bin";
    // No transfer rate is set for this rig, so the size alone, 31,457,280 bytes, has to leave time
    // to cancel midway.
    MakeFile(original, 30 << 20, 4);
    CQuillonDlg& d = Connected();
    CancelMidCopyTo(d, original);
    // The storage was empty before the copy, so any entry here would be left over from the
    // cancelled file.
    EXPECT_TRUE(Entries(rig->Storage()).empty()) << "nothing half-sent stays on the phone";
    EXPECT_EQ(Names(), Strings{});
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_FALSE(Widget(IDC_CANCEL_OP)->isEnabled());
}

TEST_F(MtpEndToEnd, UnpluggedDuringACopyTheWindowSaysSoAndShowsTheDevicesAgain) {
    Start();
    // Written before connecting, so the first listing already holds the item to copy.
    MakeFile(rig->Storage() / "video.mp4", 30 << 20, 5);
    CQuillonDlg& d = Connected();
    UnplugMidCopyFrom(d, "video.mp4");

    ASSERT_NO_FATAL_FAILURE(PlugBackAndConnect(d));
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_EQ(Names(), Strings{"video.mp4"});
}
}  // namespace

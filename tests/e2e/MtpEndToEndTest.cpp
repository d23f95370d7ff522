// The real program on the Qt backend against the real component, with an
// Android phone on USB: umtprd behind the emulated cable (tests/rigs/mtp).
#include <QTimer>
#include <functional>
#include <memory>

#include "tests/e2e/EndToEndFixture.h"
#include "tests/rigs/mtp/MtpRig.h"

namespace {
namespace fs = std::filesystem;

constexpr int kUsbMtpEntry = 4;  // of the connection-type box

// Does something once, as a tester would, when `ready` holds during a wait.
class When {
  public:
    When(std::function<bool()> ready, std::function<void()> act) {
        QObject::connect(&timer_, &QTimer::timeout, [this, ready, act] {
            if (done || !ready()) return;
            done = true;
            act();
        });
        timer_.start(20);
    }
    bool done = false;

  private:
    QTimer timer_;
};

class MtpEndToEnd : public EndToEndFixture {
  protected:
    void TearDown() override {
        if (HasFailure() && rig) std::cerr << rig->Logs();
        QtFixture::TearDown();
        rig.reset();
        EndToEndFixture::TearDown();
    }
    void Start(int storages = 1) {
        rig = std::make_unique<mtprig::Rig>(dir.path(), mtprig::Options{storages});
    }
    CQuillonDlg& Connected() {
        Open();
        ChooseConnection(kUsbMtpEntry);
        return EndToEndFixture::Connected();
    }

    std::unique_ptr<mtprig::Rig> rig;
};

TEST_F(MtpEndToEnd, DetectThePhoneConnectAndBrowseTwoLevelsOfAStorage) {
    Start(2);
    fs::create_directories(rig->Storage(0) / "DCIM" / "Camera");
    MakeFile(rig->Storage(0) / "DCIM" / "Camera" / "IMG_0001.jpg", 2048, 1);
    MakeFile(rig->Storage(1) / "card.txt", 10, 2);
    CQuillonDlg& d = Open();
    ChooseConnection(kUsbMtpEntry);
    ClickOn(IDC_DETECT);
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
    MakeFile(original, 700 * 1024 + 3, 3);
    CQuillonDlg& d = Connected();
    TypeIntoFileDialog(original);
    ClickOn(IDC_COPY_TO);
    EXPECT_EQ(Bytes(rig->Storage() / original.filename()), Bytes(original))
        << ::testing::PrintToString(Entries(rig->Storage()));
    EXPECT_EQ(Names(), Strings{original.filename().string()});

    MarkItem(original.filename().string());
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
    MakeFile(original, 30 << 20, 4);
    CQuillonDlg& d = Connected();
    TypeIntoFileDialog(original);
    bool usable = false;
    When cancel([&] { return d.m_progress.GetPos() >= 5; },
                [&] {
                    usable = Widget(IDC_CANCEL_OP)->isEnabled();
                    QTest::mouseClick(Widget(IDC_CANCEL_OP), Qt::LeftButton);
                });
    ClickOn(IDC_COPY_TO);
    EXPECT_TRUE(cancel.done);
    EXPECT_TRUE(usable) << "Cancel is offered during the copy";
    EXPECT_TRUE(Entries(rig->Storage()).empty()) << "nothing half-sent stays on the phone";
    EXPECT_EQ(Names(), Strings{});
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_FALSE(Widget(IDC_CANCEL_OP)->isEnabled());
}

TEST_F(MtpEndToEnd, UnpluggedDuringACopyTheWindowSaysSoAndShowsTheDevicesAgain) {
    Start();
    MakeFile(rig->Storage() / "video.mp4", 30 << 20, 5);
    CQuillonDlg& d = Connected();
    MarkItem("video.mp4");
    TypeIntoFileDialog(local / "video.mp4");
    When pull([&] { return d.m_progress.GetPos() >= 5; }, [&] { rig->Unplug(); });
    ClickOn(IDC_COPY_FROM);
    EXPECT_TRUE(pull.done);
    EXPECT_EQ(NewBoxes(), Strings{"Error: Data transfer to/from mobile device failed."});
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_FALSE(Widget(IDC_ITEM_LIST)->isVisible()) << "the device list, not the phone's items";
    EXPECT_TRUE(Widget(IDC_DEVICE_LIST)->isVisible());
    EXPECT_TRUE(Entries(local).empty()) << "nothing partial is kept";

    rig->Plug();
    ClickOn(IDC_DETECT);
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 1);
    ClickRow(IDC_DEVICE_LIST, 0);
    ClickOn(IDC_CONNECT);
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_EQ(Names(), Strings{"video.mp4"});
}
}  // namespace

// Files moved by the real program on the Qt backend through the real
// component, to and from devices simulated in temporary folders. The file
// dialogs are Qt's own, filled in and confirmed as a tester does.
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/e2e/EndToEndFixture.h"

namespace {
namespace fs = std::filesystem;

using TransferEndToEnd = EndToEndFixture;

TEST_F(TransferEndToEnd, AFileCopiedToTheDeviceAndBackIsTheSame) {
    Devices({{{"name", "Stick"}, {"connection", 4}, {"category", 3}, {"folder", "stick"}}});
    const fs::path original = local / "Große Datei 😀.bin";
    MakeFile(original, 3 * 1024 * 1024 + 17, 1);
    CQuillonDlg& d = Connected();

    TypeIntoFileDialog(original);
    ClickOn(IDC_COPY_TO);
    EXPECT_EQ(Bytes(dir.path() / "stick" / original.filename()), Bytes(original));
    EXPECT_EQ(d.m_editFilePath.GetWindowText(), original.string());

    MarkItem(original.filename().string());
    const fs::path back = local / "back again.bin";
    TypeIntoFileDialog(back);
    ClickOn(IDC_COPY_FROM);
    EXPECT_EQ(Bytes(back), Bytes(original));
    EXPECT_EQ(dialogTitles, (std::vector<std::string>{"Open file to send on mobile device",
                                                      "Open folder to save file"}))
        << "one dialog a click, with its title";
    EXPECT_EQ(NewBoxes(), Strings{});
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
}

TEST_F(TransferEndToEnd, AFileWrittenAndReadBlockByBlockIsTheSame) {
    Devices({{{"name", "Stick"}, {"connection", 4}, {"category", 3}, {"folder", "stick"}}});
    const fs::path original = local / "blocks ü.bin";
    MakeFile(original, 2 * 1024 * 1024 + 5, 2);
    CQuillonDlg& d = Connected();

    TypeIntoFileDialog(original);
    ClickOn(IDC_WRITE_FILE);
    EXPECT_EQ(Bytes(dir.path() / "stick" / "blocks ü.bin"), Bytes(original));

    MarkItem("blocks ü.bin");
    const fs::path back = local / "read back.bin";
    TypeIntoFileDialog(back);
    ClickOn(IDC_READ_FILE);
    EXPECT_EQ(Bytes(back), Bytes(original));
    EXPECT_EQ(NewBoxes(), Strings{});
    EXPECT_EQ(d.m_nPendingOp, 0);
}

// Clicks Cancel, as a tester does, once `ready` says the transfer is under way;
// records whether Cancel was usable then.
class CancelWhen {
  public:
    CancelWhen(QWidget* cancel, std::function<bool()> ready) {
        QObject::connect(&timer_, &QTimer::timeout, [this, cancel, ready] {
            if (clicked || !ready()) return;
            usable = cancel->isEnabled();
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        });
        timer_.start(20);
    }
    bool clicked = false;
    bool usable = false;

  private:
    QTimer timer_;
};

TEST_F(TransferEndToEnd, CancelDuringABlockReadLeavesNoLocalFile) {
    Devices({{{"name", "Slow"},
              {"connection", 4},
              {"category", 3},
              {"folder", "slow"},
              {"bytes_per_second", 400000}}});
    MakeFile(dir.path() / "slow" / "long.bin", 1024 * 1024, 3);
    CQuillonDlg& d = Connected();
    MarkItem("long.bin");
    const fs::path target = local / "partial.bin";
    TypeIntoFileDialog(target);
    CancelWhen cancel(Widget(IDC_CANCEL_OP), [&] {
        std::error_code ec;
        return fs::file_size(target, ec) >= 65536 && !ec;
    });
    ClickOn(IDC_READ_FILE);
    EXPECT_TRUE(cancel.clicked);
    EXPECT_TRUE(cancel.usable);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(Entries(local).empty());
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_FALSE(Widget(IDC_CANCEL_OP)->isEnabled());
}

TEST_F(TransferEndToEnd, CancelDuringACopyToTheDeviceLeavesNoFileThere) {
    Devices({{{"name", "Slow"},
              {"connection", 4},
              {"category", 3},
              {"folder", "slow"},
              {"bytes_per_second", 400000}}});
    const fs::path original = local / "big.bin";
    MakeFile(original, 1024 * 1024, 4);
    CQuillonDlg& d = Connected();
    TypeIntoFileDialog(original);
    CancelWhen cancel(Widget(IDC_CANCEL_OP), [&] { return d.m_progress.GetPos() >= 10; });
    ClickOn(IDC_COPY_TO);
    EXPECT_TRUE(cancel.clicked);
    EXPECT_TRUE(cancel.usable);
    EXPECT_TRUE(Entries(dir.path() / "slow").empty());
    EXPECT_FALSE(Widget(IDC_CANCEL_OP)->isEnabled());
}

TEST_F(TransferEndToEnd, AFileSentToABluetoothPhoneLandsInItsInbox) {
    Devices({{{"name", "K800i"},
              {"connection", 1},
              {"category", 1},
              {"folder", "phone"},
              {"inbox", "Inbox"}}});
    fs::create_directories(dir.path() / "phone" / "Inbox");
    const fs::path picture = local / "holiday 🌴.jpg";
    MakeFile(picture, 300 * 1024, 5);
    CQuillonDlg& d = Open();
    ClickOn(IDC_DETECT);
    ClickRow(IDC_DEVICE_LIST, 0);
    ClickOn(IDC_DETECT_SERVICES);
    TypeIntoFileDialog(picture);
    ClickOn(IDC_SEND);
    EXPECT_EQ(dialogTitles, std::vector<std::string>{"Open file to send on mobile device"});
    EXPECT_EQ(Bytes(dir.path() / "phone" / "Inbox" / picture.filename()), Bytes(picture));
    EXPECT_EQ(d.m_bConnected, 0) << "sending connects nothing";
    EXPECT_TRUE(Widget(IDC_SEND)->isEnabled());
    EXPECT_TRUE(Widget(IDC_CONNECT)->isEnabled()) << "services 17 offer a connection";
    EXPECT_EQ(NewBoxes(), Strings{});
}
}  // namespace

// Files moved by the real program on the Qt backend through the real
// component, to and from devices simulated in temporary folders. The file
// dialogs are Qt's own, filled in and confirmed as a tester does.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/win/ReplacementFile.h"
#include "tests/e2e/EndToEndFixture.h"

namespace {
namespace fs = std::filesystem;

using TransferEndToEnd = EndToEndFixture;

TEST_F(TransferEndToEnd, AFileCopiedToTheDeviceAndBackIsTheSame) {
    Devices({{{"name", "Stick"}, {"connection", 4}, {"category", 3}, {"folder", "stick"}}});
    // The emoji lies outside the BMP, so the name needs a surrogate pair in UTF-16 and four bytes
    // in UTF-8; a conversion that handles only shorter characters would break it.
    const fs::path original = local / "Große Datei 😀.bin";
    // 3 MiB plus 17 bytes, 3145745 in all, so the transfer has a short tail that must not be lost
    // or padded.
    MakeFile(original, 3 * 1024 * 1024 + 17, 1);
    CQuillonDlg& d = Connected();

    TypeIntoFileDialog(original);
    ClickOn(IDC_COPY_TO);
    EXPECT_EQ(Bytes(dir.path() / "stick" / original.filename()), Bytes(original));
    EXPECT_EQ(d.m_editFilePath.GetWindowText(), original.string());

    // Finds the file in the list on screen, which also shows that the list was refreshed after the
    // copy.
    MarkItem(original.filename().string());
    const fs::path back = local / "back again.bin";
    TypeIntoFileDialog(back);
    ClickOn(IDC_COPY_FROM);
    EXPECT_EQ(Bytes(back), Bytes(original));
    // The titles collect over the whole test: the first belongs to the copy out, the second to the
    // copy back.
    EXPECT_EQ(dialogTitles, (std::vector<std::string>{"Open file to send on mobile device",
                                                      "Open folder to save file"}))
        << "one dialog a click, with its title";
    EXPECT_EQ(NewBoxes(), Strings{});
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
}

TEST_F(TransferEndToEnd, AFileWrittenAndReadBlockByBlockIsTheSame) {
    Devices({{{"name", "Stick"}, {"connection", 4}, {"category", 3}, {"folder", "stick"}}});
    const fs::path original = local / "blocks ü.bin";
    // 2097157 bytes: blocks of any power of two from 8 bytes to 2 MiB leave 5 bytes over, so the
    // last block is a short one.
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
    // Zero means that no operation is pending: the finished read has cleared its state.
    EXPECT_EQ(d.m_nPendingOp, 0);
}

// How far a block read into `folder` has come: the size of its partial copy,
// which takes its name only once whole.
std::uintmax_t ReadSoFar(const fs::path& folder) {
    std::uintmax_t size = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (win::ReplacementFile::IsTemporaryName(e.path().filename().string()))
            size = std::max(size, e.file_size(ec));
    return size;
}

// Clicks Cancel, as a tester does, once `ready` says the transfer is under way;
// records whether Cancel was usable then.
class CancelWhen {
  public:
    // Works inside the event processing of the transfer, so it must exist before the click that
    // starts it. The widget is held as a plain pointer and has to outlive this object. Other
    // buttons can be passed too, as tests below do.
    CancelWhen(QWidget* cancel, std::function<bool()> ready) {
        QObject::connect(&timer_, &QTimer::timeout, [this, cancel, ready] {
            if (clicked || !ready()) return;
            // Read before the click, because the click may change the button's state. It is kept
            // for the test to check after the transfer.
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
    boxes.clear();
    const fs::path target = local / "partial.bin";
    TypeIntoFileDialog(target);
    CancelWhen cancel(Widget(IDC_CANCEL_OP), [&] { return ReadSoFar(local) >= 65536; });
    ClickOn(IDC_READ_FILE);
    EXPECT_TRUE(cancel.clicked);
    EXPECT_TRUE(cancel.usable);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(Entries(local).empty());
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_FALSE(Widget(IDC_CANCEL_OP)->isEnabled());
}

// The tester agrees to replace a file, and the device goes away half-way
// through the read: the old file stays as it was, and what a killed read left
// in that folder before goes with this read.
TEST_F(TransferEndToEnd, AReadThatFailsHalfWayKeepsTheFileItWouldReplace) {
    Devices({{{"name", "Slow"},
              {"connection", 4},
              {"category", 3},
              {"folder", "slow"},
              {"bytes_per_second", 400000}}});
    MakeFile(dir.path() / "slow" / "long.bin", 1024 * 1024, 3);
    const fs::path target = local / "keep.bin";
    MakeFile(target, 5000, 9);
    const std::vector<char> old = Bytes(target);
    const fs::path leftover = local / ".quillon-0123456789ab.part";
    MakeFile(leftover, 31000, 10);
    Connected();
    MarkItem("long.bin");
    TypeIntoFileDialog(target);
    bool pulled = false, leftoverGone = false;
    std::vector<char> whileReading;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pulled || ReadSoFar(local) < 65536) return;
        leftoverGone = !fs::exists(leftover);
        whileReading = Bytes(target);
        fs::remove_all(dir.path() / "slow");
        pulled = true;
    });
    watch.start(20);
    ClickOn(IDC_READ_FILE);
    ASSERT_TRUE(pulled);
    EXPECT_TRUE(leftoverGone) << "removed when the read began";
    EXPECT_EQ(whileReading, old) << "the old file while the read runs";
    EXPECT_EQ(Bytes(target), old) << "the old file, byte for byte";
    EXPECT_EQ(Entries(local), Strings{"keep.bin"}) << "no partial copy";
    // A device gone in the middle of a block read is a transfer that failed.
    EXPECT_EQ(NewBoxes(), (Strings{"This file already exists. Replace this file?",
                                   "Error: Data transfer to/from mobile device failed."}))
        << "the device gone";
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
    // Progress is watched here rather than a file size, so the click comes only once the copy has
    // visibly moved.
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
    // MakeFile() and the later comparison create no folders, so the inbox named in the device's
    // entry is made by hand.
    fs::create_directories(dir.path() / "phone" / "Inbox");
    const fs::path picture = local / "holiday 🌴.jpg";
    MakeFile(picture, 300 * 1024, 5);
    CQuillonDlg& d = Open();
    ClickOn(IDC_DETECT);
    ClickRow(IDC_DEVICE_LIST, 0);
    // Sending is tried after service detection but without Connect, and m_bConnected is checked to
    // be 0 at the end.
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

// The busy component refuses Go Up during a copy to a slow Bluetooth phone:
// the path keeps naming the folder the copy goes to, and the file lands there.
TEST_F(TransferEndToEnd, GoUpDuringASlowBluetoothCopyIsRefusedAndThePathStays) {
    Devices({{{"name", "K800i"},
              {"connection", 1},
              {"category", 1},
              {"folder", "phone"},
              {"services", 17},
              {"bytes_per_second", 400000}}});
    fs::create_directories(dir.path() / "phone" / "Pictures");
    const fs::path picture = local / "picture.bin";
    // 614400 bytes take about 1.5 s at this device's speed, so the copy is still running when
    // progress reaches 10.
    MakeFile(picture, 600 * 1024, 6);
    CQuillonDlg& d = Open();
    ClickOn(IDC_DETECT);
    ClickRow(IDC_DEVICE_LIST, 0);
    ClickOn(IDC_DETECT_SERVICES);
    ClickOn(IDC_CONNECT);
    ASSERT_EQ(d.m_bConnected, 1);
    MarkItem("Pictures");
    ClickOn(IDC_DOWN);
    ASSERT_EQ(d.m_editPath.GetWindowText(), "//Root/Pictures/");
    // Drops the boxes seen while connecting, so the exact comparison below covers the copy alone.
    boxes.clear();

    TypeIntoFileDialog(picture);
    // The tester clicks Go Up while the copy runs (the same kind of timed click as Cancel).
    CancelWhen goUp(Widget(IDC_UP), [&] { return d.m_progress.GetPos() >= 10; });
    ClickOn(IDC_COPY_TO);
    EXPECT_TRUE(goUp.clicked);
    // Go Up was enabled during the copy, so the refusal came from the component's answer and not
    // from a greyed button.
    EXPECT_TRUE(goUp.usable);
    EXPECT_EQ(boxes, std::vector<std::string>{"Error: Component is busy."});
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Pictures/");
    EXPECT_EQ(d.m_nDepth, 1);
    EXPECT_TRUE(Widget(IDC_UP)->isEnabled());
    EXPECT_EQ(Bytes(dir.path() / "phone" / "Pictures" / picture.filename()), Bytes(picture));
    CListCtrl& items = d.m_listItems;
    // Has to hold before row 0 is read. One item also tells Pictures from the root, whose list
    // would show the folder itself.
    ASSERT_EQ(items.GetItemCount(), 1);
    EXPECT_EQ(items.GetItemText(0, 1), picture.filename().string()) << "the list is Pictures";
}

// A second transfer started while a block read waits is refused, and Cancel
// still stops the read and removes its partial file.
TEST_F(TransferEndToEnd, ASecondTransferDuringABlockReadIsRefusedAndCancelStillWorks) {
    Devices({{{"name", "Slow"},
              {"connection", 4},
              {"category", 3},
              {"folder", "slow"},
              {"bytes_per_second", 400000}}});
    MakeFile(dir.path() / "slow" / "long.bin", 1024 * 1024, 7);
    const fs::path other = local / "other.bin";
    MakeFile(other, 1000, 8);
    CQuillonDlg& d = Connected();
    MarkItem("long.bin");
    boxes.clear();
    const fs::path target = local / "partial.bin";
    TypeIntoFileDialog(target);
    TypeIntoFileDialog(other);  // for the second transfer, should it ask
    CancelWhen second(Widget(IDC_COPY_TO), [&] { return ReadSoFar(local) >= 65536; });
    CancelWhen cancel(Widget(IDC_CANCEL_OP), [&] {
        return std::find(boxes.begin(), boxes.end(), "Error: Component is busy.") != boxes.end();
    });
    ClickOn(IDC_READ_FILE);
    EXPECT_TRUE(second.clicked);
    EXPECT_TRUE(cancel.clicked);
    EXPECT_TRUE(cancel.usable) << "the read stayed cancellable";
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), "Error: Component is busy.");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), boxes.front()), 1) << "one click, one box";
    EXPECT_EQ(dialogTitles, std::vector<std::string>{"Open folder to save file"});
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Entries(dir.path() / "slow"), std::vector<std::string>{"long.bin"});
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_FALSE(Widget(IDC_CANCEL_OP)->isEnabled());
}
}  // namespace

namespace {
namespace fs = std::filesystem;

// Closing the window inside a slow transfer: the tester confirms, the
// transfer stops with the window, and no part of the file is left on either
// side. Left to run, each of these transfers takes about ten seconds and
// leaves the whole file behind.
struct CloseCase {
    // Becomes the last part of the test's name, so it may hold only ASCII letters and digits and
    // must differ from case to case.
    const char* name;
    int button;
    // Tells which side holds the source, and so which side must be empty after the window is
    // closed.
    bool toDevice;
};
class TransferEndToEndClose : public EndToEndFixture,
                              public ::testing::WithParamInterface<CloseCase> {};

TEST_P(TransferEndToEndClose, InsideASlowTransferEndsItWithTheWindow) {
    const CloseCase& c = GetParam();
    Devices({{{"name", "Slow"},
              {"connection", 4},
              {"category", 3},
              {"folder", "slow"},
              {"bytes_per_second", 100000}}});
    const fs::path device = dir.path() / "slow";
    const fs::path source = c.toDevice ? local / "big.bin" : device / "big.bin";
    MakeFile(source, 1024 * 1024, 6);
    CQuillonDlg& d = Connected();
    // Only transfers from the device act on a marked row; the others take their source from the
    // file dialog.
    if (!c.toDevice) MarkItem("big.bin");
    // One answer serves both directions: the file to send, or the place to save to.
    TypeIntoFileDialog(c.toDevice ? source : local / "copy.bin");

    // Closed half a second into the transfer, by the window's close button.
    bool closed = false;
    QElapsedTimer underWay;
    QElapsedTimer sinceClose;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Ticks before the transfer starts are ignored, so time spent in the file dialog does not
        // count towards the half second.
        if (closed || d.m_nPendingOp == 0) return;
        if (!underWay.isValid()) underWay.start();
        // At 100000 bytes a second, about 50000 of the 1048576 bytes have moved by then: enough
        // for a partial file to exist, and far from the end.
        if (underWay.elapsed() < 500) return;
        // Set before close(), which asks for confirmation and lets further ticks arrive; those
        // must not close the window again.
        closed = true;
        sinceClose.start();
        Window().close();
    });
    closer.start(20);
    ClickOn(c.button);
    closer.stop();
    // Stops here when no close happened, since sinceClose would not be running and the checks
    // below would judge an ordinary finished transfer.
    ASSERT_TRUE(closed) << "the transfer ended before the window was closed";
    // The time is printed for whoever reads the log; no limit is checked.
    std::printf("%s: the window went %lld ms after it was closed\n", c.name,
                static_cast<long long>(sinceClose.elapsed()));
    EXPECT_TRUE(d.IsEnded());
    EXPECT_FALSE(Window().isVisible()) << "the window is gone";
    // A component still held here would mean that the transfer had outlived its window.
    EXPECT_FALSE(d.m_spDevice) << "the component was released";
    EXPECT_EQ(NewBoxes(), Strings{"Are you sure you want to exit?"});
    if (c.toDevice) {
        EXPECT_EQ(Entries(device), Strings{}) << "nothing of the file on the device";
        // The source must survive on its own side: closing removes only the partial copy.
        EXPECT_EQ(Entries(local), Strings{"big.bin"});
    } else {
        EXPECT_EQ(Entries(device), Strings{"big.bin"});
        EXPECT_EQ(Entries(local), Strings{}) << "nothing of the file on this side";
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferEndToEndClose,
                         ::testing::Values(CloseCase{"CopyToDevice", IDC_COPY_TO, true},
                                           CloseCase{"CopyFromDevice", IDC_COPY_FROM, false},
                                           CloseCase{"WriteBlocks", IDC_WRITE_FILE, true},
                                           CloseCase{"ReadBlocks", IDC_READ_FILE, false}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace

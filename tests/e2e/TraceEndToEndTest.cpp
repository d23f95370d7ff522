// The "Component calls" window of the real program on the Qt backend, against
// the real component: opened from the system menu with the mouse and with
// Alt+Space, live during a copy without taking the focus, carrying the
// component's own reasons for failures, and saved as text.
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "component/CallsDlg.h"
#include "component/Trace.h"
#include "platform/ui/qt/QtBackend.h"
#include "tests/e2e/EndToEndFixture.h"

namespace {
namespace fs = std::filesystem;

// Drives the program's main window with synthetic mouse and key events, then reads the calls
// window back through its Qt widgets. A test opens the dialog, sets up a timer that will answer
// the system menu, and only then raises the menu, since the click or key press returns after the
// menu is done with. The same holds for file dialogs, whose answers are queued before the click
// that asks for them. Line checks go through LastLineWith, which waits until the Qt list agrees
// with the dialog's m_listCalls, so tests need no fixed delays.
class TraceEndToEnd : public EndToEndFixture {
  protected:
    // The trace starts before a test body calls Open() or Connected(), which is why the
    // component's creation is among the recorded lines.
    void SetUp() override {
        EndToEndFixture::SetUp();
        calltrace::Start();
    }
    // The base fixture goes down first, so whatever it tears down still runs with the trace
    // started.
    void TearDown() override {
        EndToEndFixture::TearDown();
        calltrace::Stop();
    }
    void Stick() {
        // At 4000000 bytes per second a file of 2 MiB takes about half a second, long enough for a
        // 20 ms timer to catch the copy under way.
        Devices({{{"name", "Stick"},
                  {"connection", 4},
                  {"category", 3},
                  {"folder", "stick"},
                  {"bytes_per_second", 4000000}}});
    }

    // Picks "Component calls..." in the next system menu, with the mouse.
    class MenuPicker {
      public:
        // Must exist before the menu is raised and stay in its scope until the menu is gone: the
        // lambda holds `this`, and the destruction of timer_ ends the polling, so a later menu is
        // left alone.
        MenuPicker() {
            QObject::connect(&timer_, &QTimer::timeout, [this] {
                // Null while no popup is open or when the popup is not a QMenu; the next tick then
                // looks again.
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu == nullptr || picked) return;
                for (QAction* action : menu->actions()) {
                    if (action->text() != "Com&ponent calls...") continue;
                    // Set before the click, because handling the click can run events and let this
                    // timer tick again. It tells that the item was found, not that the window
                    // opened.
                    picked = true;
                    QTest::mouseClick(menu, Qt::LeftButton, {},
                                      menu->actionGeometry(action).center());
                }
            });
            timer_.start(10);
        }
        bool picked = false;

      private:
        QTimer timer_;
    };

    // A point of the main window where no control lies.
    QPoint EmptyArea() {
        // Scans upwards from the bottom edge in steps of 3 and 7 pixels and takes the first point
        // without a child widget. If there is none, the test is marked failed but goes on with the
        // point (0, 0).
        for (int y = Window().height() - 4; y > 0; y -= 3)
            for (int x = 4; x < Window().width(); x += 7)
                if (Window().childAt(x, y) == nullptr) return {x, y};
        ADD_FAILURE() << "the window has no empty area";
        return {};
    }
    // Null until the dialog has made its calls window. Closing that window only hides it, so a
    // result that is not null does not mean it is visible.
    DialogWindow* CallsWindow() {
        return dlg->m_pCallsDlg ? QtBackend::WindowOf(*dlg->m_pCallsDlg) : nullptr;
    }
    QListWidget* CallsList() {
        DialogWindow* window = CallsWindow();
        return window ? qobject_cast<QListWidget*>(window->ControlWidget(IDC_CALLS_LIST)) : nullptr;
    }
    // Whether the window shows every line its list holds; it catches up
    // within a tenth of a second.
    bool CaughtUp() {
        QListWidget* list = CallsList();
        const CListBox& box = dlg->m_pCallsDlg->m_listCalls;
        // Compares the count and the last text only, which keeps polling cheap on long lists. The
        // text is needed once the list is full: the count then stays the same while old lines drop
        // out and new ones come in.
        return list != nullptr && list->count() == box.GetCount() &&
               (box.GetCount() == 0 || list->item(list->count() - 1)->text().toStdString() ==
                                           box.GetText(box.GetCount() - 1));
    }
    // The line the window shows last that holds `text`, or -1.
    int LastLineWith(const std::string& text) {
        // A timeout fails the test without ending it, and the search then runs on what the list
        // holds. Searching from the bottom finds the newest match when a text occurs more than
        // once.
        EXPECT_TRUE(SpinUntil([&] { return CaughtUp(); })) << "the window did not catch up";
        QListWidget* list = CallsList();
        for (int r = list ? list->count() - 1 : -1; r >= 0; --r)
            if (list->item(r)->text().toStdString().find(text) != std::string::npos) return r;
        return -1;
    }
    std::string LineAt(int row) { return CallsList()->item(row)->text().toStdString(); }
    // An item without a background of its own returns Qt's default brush, which is black with
    // NoBrush, so both parts must differ from that.
    bool Highlighted(int row) {
        return CallsList()->item(row)->background().color() != QColor(Qt::black) &&
               CallsList()->item(row)->background().style() != Qt::NoBrush;
    }
    void AltSpace() { QTest::keyClick(&Window(), Qt::Key_Space, Qt::AltModifier); }
};

TEST_F(TraceEndToEnd, TheWindowOpensFromTheSystemMenuByMouseAndByAltSpace) {
    Open();
    {
        MenuPicker picker;
        // Through the window, as the platform delivers a click: the press of
        // the right button is what raises the context menu.
        QTest::mouseClick(Window().windowHandle(), Qt::RightButton, {}, EmptyArea());
        ASSERT_TRUE(picker.picked) << "no system menu came with the right click";
    }
    ASSERT_NE(CallsWindow(), nullptr);
    EXPECT_TRUE(CallsWindow()->isVisible());
    EXPECT_EQ(CallsWindow()->windowTitle().toStdString(), "Component calls");
    EXPECT_GE(LastLineWith("CoCreateInstance(clsid=MobileDevice"), 0) << "the start is shown";
    EXPECT_GE(LastLineWith("SetOption(name=\"NeedMTP\", value=VT_BOOL 1) = S_OK"), 0);
    // Beside the dialog where the screen has room for both, and always wholly
    // on the screen (where it goes exactly is PlacementTest's).
    const QRect room = Window().screen()->availableGeometry();
    const QRect calls = CallsWindow()->frameGeometry();
    // The 8 is the gap between the windows: a dialog 800 wide and a calls window 400 wide need a
    // screen of at least 1208. On a narrower one overlap is accepted.
    if (room.width() >= Window().frameGeometry().width() + 8 + calls.width()) {
        EXPECT_FALSE(calls.intersects(Window().frameGeometry())) << "beside the dialog";
    }
    EXPECT_TRUE(room.contains(calls)) << "on the screen";

    QTest::mouseClick(CallsWindow()->ControlWidget(IDCANCEL), Qt::LeftButton);
    EXPECT_FALSE(CallsWindow()->isVisible());
    EXPECT_TRUE(Window().isVisible()) << "closing it leaves the dialog";
    {
        MenuPicker picker;
        AltSpace();
        ASSERT_TRUE(picker.picked) << "no system menu came with Alt+Space";
    }
    EXPECT_TRUE(CallsWindow()->isVisible());
    EXPECT_TRUE(SpinUntil([&] { return CaughtUp(); }));
    EXPECT_GT(CallsList()->count(), 0);
    EXPECT_TRUE(boxes.empty()) << "no About box, no other box";
}

// Each item of the system menu has a key of its own, so one press of it
// does its one thing: the calls window's key opens it at once.
TEST_F(TraceEndToEnd, ItsKeyInTheSystemMenuOpensItInOnePress) {
    Open();
    std::vector<QChar> keys;
    bool pressed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || pressed) return;
        for (QAction* action : menu->actions()) {
            const QString text = action->text();
            // Only the first '&' counts, and one at the very end names no key. Lower case makes
            // "&C" and "&c" clash; "Com&ponent calls..." yields the 'p' pressed below.
            if (const qsizetype amp = text.indexOf('&'); amp >= 0 && amp + 1 < text.size())
                keys.push_back(text.at(amp + 1).toLower());
        }
        pressed = true;
        QTest::keyClick(menu, Qt::Key_P);
    });
    watch.start(10);
    AltSpace();
    watch.stop();
    ASSERT_TRUE(pressed) << "no system menu came with Alt+Space";
    std::vector<QChar> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // Sorting puts equal keys side by side, so one pass over neighbours finds a duplicate: p, c,
    // m, c becomes c, c, m, p.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "two items of the system menu share a key";
    // Without a minimum, the check for duplicates would also pass on an empty menu.
    EXPECT_GE(keys.size(), 4u);
    ASSERT_NE(CallsWindow(), nullptr);
    EXPECT_TRUE(CallsWindow()->isVisible());
    EXPECT_TRUE(Window().isVisible()) << "the key did not close the dialog";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TraceEndToEnd, TheWindowShowsTheLastHundredThousandLinesNewestAtTheBottom) {
    Open();
    {
        MenuPicker picker;
        AltSpace();
        ASSERT_TRUE(picker.picked);
    }
    calltrace::Trace& trace = *calltrace::Current();
    for (int i = 0; i < 100010; ++i)
        trace.Add(calltrace::LineKind::Call, i % 1000 == 0, 0, "line " + std::to_string(i));
    ASSERT_TRUE(SpinUntil([&] { return CaughtUp(); }));
    QListWidget* list = CallsList();
    ASSERT_EQ(list->count(), 100000);
    EXPECT_EQ(list->item(0)->text().toStdString(), "+0.0 ms  line 10");
    EXPECT_EQ(list->item(99999)->text().toStdString(), "+0.0 ms  line 100009");
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum())
        << "the newest line is in sight";
    EXPECT_NE(list->item(990)->background().style(), Qt::NoBrush) << "line 1000 failed";
    EXPECT_EQ(list->item(991)->background().style(), Qt::NoBrush);
}

TEST_F(TraceEndToEnd, ACopysWaitShowsLiveWithItsSpeedAndTheDialogKeepsTheFocus) {
    Stick();
    const fs::path original = local / "song.mp3";
    MakeFile(original, 2 * 1024 * 1024, 3);
    CQuillonDlg& d = Connected();
    {
        MenuPicker picker;
        AltSpace();
        ASSERT_TRUE(picker.picked);
    }
    // Gives the dialog the focus first, so that the checks below measure only what opening the
    // calls window during the copy does.
    Window().activateWindow();
    ASSERT_TRUE(SpinUntil([&] { return QApplication::activeWindow() == &Window(); }));

    // Mid-copy: the calls window is opened again and looked at; the dialog
    // must keep the focus, and its Cancel stays usable.
    bool looked = false, cancelUsable = false, dialogActive = false, focusInDialog = false;
    int linesDuring = -1;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (looked || d.m_nPendingOp != 2) return;
        // Set at once, because the menu and the wait in LastLineWith both process events, and this
        // timer would otherwise enter its own handler again.
        looked = true;
        MenuPicker picker;
        AltSpace();
        cancelUsable = d.m_btnCancel.IsWindowEnabled() && Widget(IDC_CANCEL_OP)->isEnabled();
        dialogActive = QApplication::activeWindow() == &Window();
        focusInDialog = QApplication::focusWidget() != nullptr &&
                        QApplication::focusWidget()->window() == &Window();
        linesDuring = LastLineWith("TransferFile(source=");
    });
    during.start(20);
    TypeIntoFileDialog(original);
    ClickOn(IDC_COPY_TO);
    during.stop();
    ASSERT_TRUE(looked) << "the copy ended before it could be looked at";
    EXPECT_TRUE(cancelUsable);
    EXPECT_TRUE(dialogActive) << "the calls window took the dialog's place";
    EXPECT_TRUE(focusInDialog) << "the calls window took the focus";
    EXPECT_GE(linesDuring, 0) << "the copy's call was shown while it ran";
    EXPECT_EQ(QApplication::activeWindow(), &Window());

    const int wait = LastLineWith("wait for TransferFile: ");
    ASSERT_GE(wait, 0);
    const std::string line = LineAt(wait);
    // The copy's operation, with whatever phase it starts in.
    EXPECT_NE(line.find(" polls; COPY"), std::string::npos) << line;
    EXPECT_NE(line.find(" ms, IDLE at +"), std::string::npos) << line;
    EXPECT_NE(line.find("; result 0; 2097152 bytes, "), std::string::npos) << line;
    EXPECT_NE(line.find(" MB/s"), std::string::npos) << line;
    EXPECT_LT(LastLineWith("TransferFile(source="), wait) << "newest at the bottom";
    EXPECT_EQ(NewBoxes(), Strings{});
}

TEST_F(TraceEndToEnd, AFileWrittenBlockByBlockIsOneLineWithItsBytesAndSpeed) {
    Stick();
    const fs::path original = local / "blocks.bin";
    // 33 blocks are expected: 32 of 65536 bytes make 2097152, and the last one carries the
    // remaining 5.
    MakeFile(original, 2 * 1024 * 1024 + 5, 6);
    Connected();
    {
        MenuPicker picker;
        AltSpace();
        ASSERT_TRUE(picker.picked);
    }
    TypeIntoFileDialog(original);
    ClickOn(IDC_WRITE_FILE);
    ASSERT_EQ(Bytes(dir.path() / "stick" / "blocks.bin"), Bytes(original));
    const int row = LastLineWith("blocks of the open file: ");
    ASSERT_GE(row, 0);
    EXPECT_NE(LineAt(row).find(": 33 WriteBlock, 2097157 bytes in "), std::string::npos)
        << LineAt(row);
    EXPECT_NE(LineAt(row).find(" MB/s; 33 waits, "), std::string::npos) << LineAt(row);
    EXPECT_EQ(LastLineWith("WriteBlock(block="), -1) << "no block has a line of its own";
    EXPECT_GT(LastLineWith("wait for CloseFile: "), row);
}

TEST_F(TraceEndToEnd, AFailingCopyShowsTheComponentsOwnReason) {
    Stick();
    CQuillonDlg& d = Connected();
    (void)d;
    {
        MenuPicker picker;
        AltSpace();
        ASSERT_TRUE(picker.picked);
    }
    // A name that exists on the device.
    std::ofstream(dir.path() / "stick" / "taken.bin") << "old";
    const fs::path taken = local / "taken.bin";
    MakeFile(taken, 1000, 4);
    TypeIntoFileDialog(taken);
    ClickOn(IDC_COPY_TO);
    EXPECT_TRUE(Shown("Error: This file already exists."));
    int row = LastLineWith("wait for TransferFile: ");
    ASSERT_GE(row, 0);
    EXPECT_NE(LineAt(row).find("result 83 \"This file already exists.\"; reason \"File exists: "
                               "/taken.bin\""),
              std::string::npos)
        << LineAt(row);
    EXPECT_TRUE(Highlighted(row));
    // The mark in the dialog's own list box is checked as well as the colour the Qt list shows for
    // it.
    EXPECT_TRUE(dlg->m_pCallsDlg->m_listCalls.IsMarked(row));

    // A full device: the file size limit stands for it, for this copy only.
    const fs::path big = local / "big.bin";
    MakeFile(big, 1024 * 1024, 5);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error the component can report.
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops, to 262144 bytes, a quarter of big.bin; the hard limit stays, so
    // the old value can be put back. The limit covers the whole process, so big.bin is made before
    // it and the limit is lifted before any check can leave the test.
    rlimit small{256 << 10, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TypeIntoFileDialog(big);
    ClickOn(IDC_COPY_TO);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    EXPECT_TRUE(Shown("Error: Device memory is full."));
    row = LastLineWith("wait for TransferFile: ");
    ASSERT_GE(row, 0);
    EXPECT_NE(LineAt(row).find("result 28 \"Device memory is full.\"; reason \"File too large: "
                               "/big.bin\""),
              std::string::npos)
        << LineAt(row);
    EXPECT_TRUE(Highlighted(row));
    // The row above is the TransferFile call, which merely started the copy; the failure belongs
    // to the wait for it.
    EXPECT_FALSE(Highlighted(row - 1)) << "the call itself succeeded";
    EXPECT_FALSE(fs::exists(dir.path() / "stick" / "big.bin"));
}

TEST_F(TraceEndToEnd, CopyAndSaveGiveTheTextOfTheWindow) {
    Stick();
    Connected();
    {
        MenuPicker picker;
        AltSpace();
        ASSERT_TRUE(picker.picked);
    }
    // Taken once and compared with both the clipboard and the saved file, so the two must agree
    // with each other too.
    const std::string shown = dlg->m_pCallsDlg->ShownText();
    ASSERT_NE(shown.find("Connect(mode="), std::string::npos) << shown;
    QTest::mouseClick(CallsWindow()->ControlWidget(IDC_CALLS_COPY), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown);

    const fs::path saved = local / "calls.txt";
    TypeIntoFileDialog(saved);
    QTest::mouseClick(CallsWindow()->ControlWidget(IDC_CALLS_SAVE), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return fs::exists(saved); }));
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, shown);
    // Keeps what follows the last '/'. For a name without one, rfind gives npos, and npos + 1
    // wraps to 0, which keeps the whole name.
    EXPECT_EQ(offeredNames.back().substr(offeredNames.back().rfind('/') + 1), "quillon-calls.txt");

    // The filter, by the mouse: operations and waits only.
    QTest::mouseClick(CallsWindow()->ControlWidget(IDC_CALLS_OPERATIONS_ONLY), Qt::LeftButton);
    EXPECT_EQ(dlg->m_pCallsDlg->m_chkOperationsOnly.GetCheck(), BST_CHECKED);
    EXPECT_EQ(LastLineWith("SetOption("), -1);
    // Shows that the filter kept the waits, since an empty list would satisfy the check before
    // this one.
    EXPECT_GE(LastLineWith("wait for Connect: "), 0);
}
}  // namespace

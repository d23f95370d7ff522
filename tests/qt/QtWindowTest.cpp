/*
 * Drives the main dialog through its Qt widgets with synthetic keys and clicks, then checks the
 * dialog's own state and the calls the fake component recorded. The dialog must exist and be
 * realised before a widget can be looked up, so tests start with Open(), except the one that lets
 * DoModal do it. Modal windows block the test body, so they are handled from the fixture's timer
 * through onModal, which fills in locals that the body checks once the box has closed.
 */
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "platform/ui/qt/DialogUnits.h"
#include "res/Resource.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/BuildId.h"

namespace {
using QtWindowTest = QtFixture;

TEST_F(QtWindowTest, EveryControlSitsWhereTheTemplateSays) {
    Open();
    const DialogUnits units(Window().font());
    // The pixel sizes below follow from the font's base width, so this check fails first when
    // another font is picked up and explains the rest.
    EXPECT_EQ(units.BaseX(), 6) << "Liberation Sans stands in for MS Shell Dlg";
    EXPECT_EQ(Window().width(), units.X(516));
    EXPECT_EQ(Window().height(), units.Y(290));
    for (const ControlTemplate& c : kMainTemplate.controls) {
        // Labels share this one ID, so it cannot tell which widget is meant.
        if (c.id == IDC_STATIC) continue;
        QWidget* w = Widget(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        // Proportional: the position over the window's size matches the
        // template's, to within a pixel of rounding.
        EXPECT_NEAR(w->x(), c.x * Window().width() / 516.0, 1.0) << c.id;
        EXPECT_NEAR(w->y(), c.y * Window().height() / 290.0, 1.0) << c.id;
        EXPECT_NEAR(w->width(), c.cx * Window().width() / 516.0, 1.0) << c.id;
        EXPECT_EQ(w->isEnabled(), dlg->GetDlgItem(c.id)->IsWindowEnabled() != 0) << c.id;
        // isVisibleTo asks whether the control itself is hidden, whatever the state of the window
        // around it.
        EXPECT_EQ(w->isVisibleTo(&Window()), dlg->GetDlgItem(c.id)->IsWindowVisible() != 0) << c.id;
    }
}

// Run as the application runs it: a top-level window of its own with a
// taskbar entry, minimize and close, and no maximize for its fixed size.
TEST_F(QtWindowTest, TheMainWindowIsAnOrdinaryTopLevelWindowWithoutMaximize) {
    // Open() is not used here because DoModal has to create and show the window itself; the
    // fixture's members are still filled so that Window() and TearDown work.
    dlg = std::make_unique<CQuillonDlg>();
    app.m_pMainWnd = dlg.get();
    bool looked = false;
    // Queued before DoModal, this runs once the dialog's event loop turns. DoModal returns only
    // because the last step presses Escape.
    QTimer::singleShot(0, [&] {
        looked = true;
        DialogWindow& w = Window();
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isWindow());
        EXPECT_EQ(w.parentWidget(), nullptr);
        EXPECT_EQ(w.windowType(), Qt::Window) << "not a dialog of some other window";
        EXPECT_EQ(w.windowModality(), Qt::NonModal);
        EXPECT_NE(w.windowHandle(), nullptr);
        // An EXPECT with an if, not an ASSERT: a failed ASSERT would leave the lambda before the
        // Escape below, and DoModal would go on waiting.
        if (const QWindow* handle = w.windowHandle()) {
            EXPECT_EQ(handle->type(), Qt::Window);
            EXPECT_EQ(handle->transientParent(), nullptr);
            EXPECT_EQ(handle->modality(), Qt::NonModal);
        }
        const Qt::WindowFlags flags = w.windowFlags();
        for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
                                    Qt::WindowMinimizeButtonHint, Qt::WindowCloseButtonHint})
            EXPECT_TRUE(flags.testFlag(hint)) << "missing hint " << std::hex << hint;
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "only the hints asked for";
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the size is fixed";
        QTest::keyClick(Widget(IDC_DEVICE_LIST), Qt::Key_Escape);
    });
    dlg->DoModal();
    EXPECT_TRUE(looked);
    EXPECT_TRUE(dlg->IsEnded());
}

TEST_F(QtWindowTest, EscOutsideAWaitEndsTheDialog) {
    Open();
    QTest::keyClick(Widget(IDC_DEVICE_LIST), Qt::Key_Escape);
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->Result(), IDCANCEL);
    // The fixture records the text of each message box it answers, so an empty list means none was
    // seen.
    EXPECT_TRUE(boxes.empty()) << "no closing question";
}

TEST_F(QtWindowTest, EnterEndsTheDialogUnlessAButtonHasTheFocus) {
    Open();
    // Enabled first, since a disabled widget does not take the keyboard focus.
    dlg->m_btnCancel.EnableWindow(TRUE);
    dlg->m_btnCancel.SetFocus();
    QTest::keyClick(Widget(IDC_CANCEL_OP), Qt::Key_Return);
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(dlg->m_bCancelled) << "Enter clicked the focused button";

    // The same key with the focus on the list is not used up by a button, so it reaches the dialog
    // and ends it with IDOK.
    dlg->m_listDevices.SetFocus();
    QTest::keyClick(Widget(IDC_DEVICE_LIST), Qt::Key_Return);
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(dlg->Result(), IDOK);
}

TEST_F(QtWindowTest, TheAboutBoxOpensFromTheSystemMenu) {
    Open();
    bool chose = false;
    bool aboutShown = false;
    // A menu is a popup, not a modal window, so the fixture's timer does not see it and the menu
    // needs a timer of its own. That also leaves the fixture's timer free to close the About box
    // while this one's slot may still be running.
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                if (action->text() == "&About Quillon..." && !chose) {
                    // Set before the key is sent, so a later tick cannot choose the entry twice.
                    chose = true;
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                }
        }
    });
    onModal = [&](QWidget* modal) {
        // Returning false hands any other message box back to the fixture, which accepts it.
        if (modal->windowTitle() != "About Quillon") return false;
        aboutShown = true;
        // A dialog of the main window, which it blocks while it is open.
        EXPECT_EQ(modal->windowType(), Qt::Dialog);
        EXPECT_EQ(modal->parentWidget(), &Window());
        EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
        for (auto* button : modal->findChildren<QPushButton*>())
            if (button->text() == "OK") QTest::mouseClick(button, Qt::LeftButton);
        return true;
    };
    picker.start(10);
    QTest::keyClick(&Window(), Qt::Key_Space, Qt::AltModifier);
    picker.stop();
    EXPECT_TRUE(chose);
    EXPECT_TRUE(aboutShown);
    EXPECT_FALSE(dlg->IsEnded());
}

// Shown for real, the About box's fields hold the component's path, size,
// time and build ID, each whole in its read-only field (nothing cut off), so
// that a path or an ID can be read and copied.
TEST_F(QtWindowTest, TheAboutBoxShowsTheComponentUnderTestInFieldsThatHoldIt) {
    Open();
    std::vector<std::pair<std::string, bool>> fields;  // text, and whether it is cut
    bool readOnly = true;
    onModal = [&](QWidget* modal) {
        if (modal->windowTitle() != "About Quillon") return false;
        for (auto* edit : modal->findChildren<QLineEdit*>()) {
            readOnly = readOnly && edit->isReadOnly();
            // Four pixels are held back from the contents width, so a text that only just fills
            // the field counts as cut.
            const int room = edit->contentsRect().width() - 4;
            fields.emplace_back(edit->text().toStdString(),
                                edit->fontMetrics().horizontalAdvance(edit->text()) > room);
        }
        for (auto* button : modal->findChildren<QPushButton*>())
            if (button->text() == "OK") QTest::mouseClick(button, Qt::LeftButton);
        return true;
    };
    // The box is modal, so the fields have been collected by the time this returns.
    dlg->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_TRUE(readOnly);
    const std::string buildId = BuildIdOnDisk(fake::LibraryPath());
    ASSERT_EQ(buildId.size(), 40u);
    // Matched by position, in the order findChildren gives the fields. The third entry repeats the
    // field's own text, so the loop tests only that it is not cut; its length is checked
    // afterwards.
    const std::pair<std::string, bool> expected[] = {
        {std::filesystem::canonical(fake::LibraryPath()).string(), false},
        {std::to_string(std::filesystem::file_size(fake::LibraryPath())) + " bytes", false},
        {fields[2].first, false},
        {buildId, false},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(fields[i].first, expected[i].first) << i;
        EXPECT_FALSE(fields[i].second) << "cut off: " << fields[i].first;
    }
    EXPECT_EQ(fields[2].first.size(), std::string("2027-01-02 10:31:05 +0100").size())
        << fields[2].first;
    EXPECT_TRUE(fields[4].first.starts_with("Found through ")) << fields[4].first;
}
}  // namespace

namespace {
using QtWindowInputTest = QtFixture;

// rfind with position 0 can match only at the start of the call. Prefixes end with the opening
// bracket, so a method with a longer name is not counted.
int Occurrences(const std::vector<std::string>& calls, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

TEST_F(QtWindowInputTest, OneClickOnDetectDevicesIsOneDetection) {
    Open();
    QTest::mouseClick(Widget(IDC_DETECT), Qt::LeftButton);
    EXPECT_EQ(Occurrences(fake::TheScript().Calls(), "DetectDevices("), 1);
    Widget(IDC_DETECT)->setFocus();
    QTest::keyClick(Widget(IDC_DETECT), Qt::Key_Space);
    // The count runs on from the click, so 2 means the space key added exactly one detection.
    EXPECT_EQ(Occurrences(fake::TheScript().Calls(), "DetectDevices("), 2);
}

TEST_F(QtWindowInputTest, TabWalksTheControlsInTemplateOrderAndNotTheRows) {
    CQuillonDlg& d = Open();
    fake::TheScript().answers.deviceCount = 3;
    QTest::mouseClick(Widget(IDC_DETECT), Qt::LeftButton);
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 3);
    // Taken after the detection, so that only calls caused by moving the focus would change the
    // count.
    const size_t before = fake::TheScript().Calls().size();
    QApplication::setActiveWindow(&Window());  // the window the tester types into
    Widget(IDC_DEVICE_LIST)->setFocus();
    QTest::keyClick(Widget(IDC_DEVICE_LIST), Qt::Key_Tab);
    EXPECT_EQ(d.GetFocusId(), IDC_CONNECTION_TYPE)
        << "the next enabled, visible tab stop after the list in the template";
    QTest::keyClick(Widget(IDC_CONNECTION_TYPE), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(d.GetFocusId(), IDC_DEVICE_LIST);
    QTest::keyClick(Widget(IDC_DEVICE_LIST), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(d.GetFocusId(), IDC_QUICK_BLUETOOTH);
    EXPECT_EQ(fake::TheScript().Calls().size(), before) << "no device was selected again";
    // Still the first row: Tab left the list instead of stepping to the next device.
    EXPECT_EQ(d.m_listDevices.GetSelectionMark(), 0);
}

TEST_F(QtWindowInputTest, TheAboutBoxOpenedInsideAWaitClosesWithEscAndEnter) {
    CQuillonDlg& d = Open();
    fake::Operation copy{std::vector<fake::Poll>(60, {12, 19, 1.0}), 0};
    // The action only queues the message, so the About box opens from the event loop that the wait
    // runs and not inside the component's own call.
    copy.actions[2] = [&] {
        QTimer::singleShot(0, [&] { d.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX); });
    };
    copy.actions[4] = [&] {
        QTimer::singleShot(0, [&] { d.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX); });
    };
    fake::TheScript().operations["Connect"] = copy;
    std::vector<Qt::Key> keys = {Qt::Key_Escape, Qt::Key_Return};
    // The number of boxes closed so far picks the next key: Escape for the first, Enter for the
    // second. A box that stays open gets the same key again on the next tick.
    int abouts = 0, tries = 0;
    onModal = [&](QWidget* modal) {
        if (modal->windowTitle() != "About Quillon") return false;
        // On the 21st try the box is closed without being counted, so a dead key shows as a wrong
        // total at the end and not as a test that hangs.
        if (++tries > 20) {  // the key did nothing: close it another way
            modal->close();
            return true;
        }
        if (abouts < static_cast<int>(keys.size())) QTest::keyClick(modal, keys[abouts]);
        if (!modal->isVisible()) {
            ++abouts;
            tries = 0;
        }
        return true;
    };
    // Started on the component directly, after the script is in place; the wait below then runs
    // the event loop in which both boxes open and close.
    d.m_spDevice->Connect(0);
    EXPECT_TRUE(d.WaitForOperation());
    EXPECT_EQ(abouts, 2) << "Esc closed the first About box and Enter the second";
    // Either key would end the main dialog if it got there, so this shows that the About box kept
    // them.
    EXPECT_FALSE(d.IsEnded());
}
}  // namespace

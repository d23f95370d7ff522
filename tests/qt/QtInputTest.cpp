// The window layer's controls on the Qt backend, driven by real mouse and
// keyboard input on a small dialog of the tests' own.
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "tests/ui/TestDialog.h"

namespace {
// Gives each test its own TestDialog, opened on the backend that all tests share, so `main` must
// have set QtFixture::backend first. The dialog logs its notifications as strings in `events`, and
// the tests send Qt input and then compare that log with the state read back through the dialog's
// list, check and edit wrappers.
class QtInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetResources(&kTestResources);
        dialog = std::make_unique<TestDialog>();
        QtFixture::backend->Open(*dialog);
        // Qt gives keyboard focus only inside the active window. Without these two calls setFocus
        // would merely note the wish, and the tests of Tab and focus would find nothing focused.
        Window().activateWindow();
        QApplication::setActiveWindow(&Window());
    }
    DialogWindow& Window() { return *QtBackend::WindowOf(*dialog); }
    QWidget* Widget(int id) { return Window().ControlWidget(id); }
    QTableWidget& Table() { return *qobject_cast<QTableWidget*>(Widget(kList)); }
    // The point is in the viewport's coordinates, which is why the mouse goes to
    // `Table().viewport()` and not to the table. The row must have an item in column 0, and a row
    // scrolled out of sight gives a point outside the viewport.
    QPoint RowCentre(int row) { return Table().visualItemRect(Table().item(row, 0)).center(); }
    // Counts entries equal to the whole string, not those that merely contain it.
    int Count(const std::string& event) const {
        return static_cast<int>(std::count(dialog->events.begin(), dialog->events.end(), event));
    }
    // Runs `input` while the dialog's handler waits, as a wait pumps.
    void InsideAWait(const std::function<void()>& input) {
        // The zero timer only queues the input; it fires once PumpMessages handles events, so the
        // key arrives with the pump on the stack. Called directly, it would be input outside a
        // wait. Callers may capture by reference because the loop ends before this method returns.
        QTimer::singleShot(0, input);
        for (int i = 0; i < 20; ++i) PumpMessages(dialog.get());
    }
    std::unique_ptr<TestDialog> dialog;
};

// One press is one click: the button's handler runs once, whichever way the
// tester pressed it.
struct PressCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(QPushButton*)> press;
};
// The fixture already derives from ::testing::Test, so only WithParamInterface is added for
// GetParam; TestWithParam would bring in a second Test base.
class QtButtonPressTest : public QtInputTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(QtButtonPressTest, RunsTheHandlerOnce) {
    auto* button = qobject_cast<QPushButton*>(Widget(kButton));
    ASSERT_NE(button, nullptr);
    GetParam().press(button);
    // Comparing the whole log catches a press that was lost as well as one reported twice.
    EXPECT_EQ(dialog->events, (std::vector<std::string>{"command 10"}));
}

INSTANTIATE_TEST_SUITE_P(Presses, QtButtonPressTest,
                         ::testing::Values(PressCase{"Mouse",
                                                     [](QPushButton* b) {
                                                         QTest::mouseClick(b, Qt::LeftButton);
                                                     }},
                                           PressCase{"Space",
                                                     [](QPushButton* b) {
                                                         // keyClick sends press and release, and both are
                                                         // needed: a push button acts on Space only when the
                                                         // key comes up.
                                                         b->setFocus();
                                                         QTest::keyClick(b, Qt::Key_Space);
                                                     }},
                                           PressCase{"EnterOnFocusedButton",
                                                     [](QPushButton* b) {
                                                         // With the focus on the button, Enter must press it
                                                         // and not also act as the dialog's default key.
                                                         b->setFocus();
                                                         QTest::keyClick(b, Qt::Key_Return);
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtInputTest, TheListReportsClicksDoubleClicksAndSelectionChanges) {
    QTest::mouseClick(Table().viewport(), Qt::LeftButton, {}, RowCentre(1));
    // An entry gives the row, then its old and new state: 3 is LVIS_FOCUSED (1) plus LVIS_SELECTED
    // (2), so row 1 gained both at once.
    EXPECT_EQ(dialog->events, (std::vector<std::string>{"itemchanged 1 0->3", "click 11"}))
        << "the selection changes before the click is reported";
    EXPECT_EQ(dialog->list.GetSelectionMark(), 1);

    dialog->events.clear();
    // A double click as the mouse makes it: a click, then the second press.
    QTest::mouseClick(Table().viewport(), Qt::LeftButton, {}, RowCentre(2));
    QTest::mouseDClick(Table().viewport(), Qt::LeftButton, {}, RowCentre(2));
    // Row 1 lets go (3->0) before row 2 is taken (0->3). The double click lands on the row already
    // selected, so it adds no selection change and no second click.
    EXPECT_EQ(dialog->events, (std::vector<std::string>{"itemchanged 1 3->0", "itemchanged 2 0->3",
                                                        "click 11", "dblclk 11"}));
    EXPECT_EQ(dialog->list.GetSelectionMark(), 2);
    EXPECT_TRUE(dialog->list.GetItemState(2, LVIS_SELECTED));
    EXPECT_FALSE(dialog->list.GetItemState(1, LVIS_SELECTED));
}

// Keys move the selection as in any list; each move is one selection change.
struct MoveCase {
    const char* name;
    Qt::Key key;
    // The row clicked before the key is sent, and the row the key must lead to.
    int from, to;
};
class QtListKeysTest : public QtInputTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(QtListKeysTest, MovesTheSelection) {
    const MoveCase c = GetParam();
    // The dialog starts with rows 0 to 2; adding 3 to 59 makes 60, so End from row 0 has to land
    // on 59.
    for (int r = 3; r < 60; ++r) dialog->list.InsertItem(r, "row " + std::to_string(r));
    QTest::mouseClick(Table().viewport(), Qt::LeftButton, {}, RowCentre(c.from));
    ASSERT_EQ(dialog->list.GetSelectionMark(), c.from);
    // The click that set the starting row logged a change of its own, which must not be counted
    // below.
    dialog->events.clear();
    QTest::keyClick(&Table(), c.key);
    EXPECT_EQ(dialog->list.GetSelectionMark(), c.to);
    EXPECT_TRUE(dialog->list.GetItemState(c.to, LVIS_SELECTED));
    // Only the new row's entry is counted, since the row left behind may log one too. Exactly one
    // shows that the key was not handled twice.
    EXPECT_EQ(Count("itemchanged " + std::to_string(c.to) + " 0->3"), 1);
    EXPECT_FALSE(dialog->IsEnded());
}

INSTANTIATE_TEST_SUITE_P(Keys, QtListKeysTest,
                         ::testing::Values(MoveCase{"Down", Qt::Key_Down, 1, 2},
                                           MoveCase{"Up", Qt::Key_Up, 1, 0},
                                           MoveCase{"Home", Qt::Key_Home, 2, 0},
                                           MoveCase{"End", Qt::Key_End, 0, 59}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtInputTest, PageDownMovesAPageAndLeavesTheFirstRowsBehind) {
    for (int r = 3; r < 200; ++r) dialog->list.InsertItem(r, "row " + std::to_string(r));
    QTest::mouseClick(Table().viewport(), Qt::LeftButton, {}, RowCentre(0));
    QTest::keyClick(&Table(), Qt::Key_PageDown);
    const int mark = dialog->list.GetSelectionMark();
    // The size of a page depends on font and window height, so only bounds are checked: further
    // than one row, yet short of the last row, 199.
    EXPECT_GT(mark, 1);
    EXPECT_LT(mark, 199);
    EXPECT_TRUE(dialog->list.GetItemState(mark, LVIS_SELECTED));
}

TEST_F(QtInputTest, EnterInTheListIsItsReturnInsideAWaitAndTheOkCommandOutside) {
    QTest::mouseClick(Table().viewport(), Qt::LeftButton, {}, RowCentre(0));
    dialog->events.clear();
    // Inside the pump Enter goes to the list as its own notification and leaves the dialog open;
    // the same key sent directly below ends it with IDOK.
    InsideAWait([&] { QTest::keyClick(&Table(), Qt::Key_Return); });
    EXPECT_EQ(dialog->events, (std::vector<std::string>{"return 11"}));
    EXPECT_FALSE(dialog->IsEnded());

    QTest::keyClick(&Table(), Qt::Key_Return);
    EXPECT_TRUE(dialog->IsEnded());
    EXPECT_EQ(dialog->Result(), IDOK);
}

TEST_F(QtInputTest, TabLeavesTheListForTheNextControl) {
    Table().setFocus();
    QTest::mouseClick(Table().viewport(), Qt::LeftButton, {}, RowCentre(0));
    dialog->events.clear();
    QTest::keyClick(&Table(), Qt::Key_Tab);
    EXPECT_EQ(dialog->GetFocusId(), kCheck) << "template order: button, list, check box, edit";
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the modifier still set.
    QTest::keyClick(Widget(kCheck), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->GetFocusId(), kList);
    QTest::keyClick(&Table(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->GetFocusId(), kButton);
    EXPECT_TRUE(dialog->events.empty()) << "moving through the list selects nothing";
    EXPECT_EQ(dialog->list.GetSelectionMark(), 0);
}

TEST_F(QtInputTest, TabInsideAWaitStaysWithTheFocusedControl) {
    Table().setFocus();
    // While the pump runs, Tab is no dialog key, so the focus must not move on to the check box.
    InsideAWait([&] { QTest::keyClick(&Table(), Qt::Key_Tab); });
    EXPECT_EQ(dialog->GetFocusId(), kList);
}

TEST_F(QtInputTest, ADialogDestroyedWhileShownTakesItsWindowAlong) {
    // A QPointer turns null when its object is deleted, so it tells a destroyed window from one
    // that is only hidden. No events run between the reset and the checks, so the deletion has to
    // happen at once.
    QPointer<QWidget> window = &Window();
    QPointer<QWidget> list = &Table();
    ASSERT_TRUE(window->isVisible());
    dialog.reset();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(list.isNull());
}

TEST_F(QtInputTest, AWrapperThatGoesFirstNoLongerHearsItsWidget) {
    QWidget* box = Widget(kCheck);
    {
        // A second wrapper on the same check box, gone before the dialog.
        CButton early;
        // Attaches `early` to the widget that `dialog->check` already wraps; leaving the block
        // destroys `early` while the widget lives on.
        CDataExchange dx(dialog.get(), false);
        DDX_Control(&dx, kCheck, early);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(early.GetCheck(), BST_CHECKED);
    }
    dialog->events.clear();
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(dialog->events, (std::vector<std::string>{"command 12"}))
        << "only the wrapper that is still there reports the click";
    // Two clicks in all: the first checked the box, the second cleared it again.
    EXPECT_EQ(dialog->check.GetCheck(), BST_UNCHECKED);
}
}  // namespace

namespace {
// A long listing filled row by row while the window is pumped, as a wait does.
TEST_F(QtInputTest, ALongListingFilledWhilePumpingShowsEveryRow) {
    // Taken with only the dialog's starting rows in the table, as the picture to compare the
    // filled list with.
    const QImage empty = Table().viewport()->grab().toImage();
    for (int r = 3; r < 400; ++r) {
        dialog->list.InsertItem(r, "row " + std::to_string(r));
        // Pumping after every insert lets layout and painting run between rows, so a row added
        // after a paint must still be taken into account.
        PumpMessages(dialog.get());
    }
    ASSERT_EQ(Table().rowCount(), 400);
    EXPECT_EQ(Table().item(399, 0)->text(), "row 399");
    EXPECT_GT(Table().verticalScrollBar()->maximum(), 0) << "the scroll bar knows of every row";
    EXPECT_NE(Table().viewport()->grab().toImage(), empty) << "the rows in sight are drawn";

    // Going to the end shows the last row, drawn like any other.
    QTest::mouseClick(Table().viewport(), Qt::LeftButton, {}, RowCentre(0));
    QTest::keyClick(&Table(), Qt::Key_End);
    // Lets pending layout and painting finish before positions are read.
    QApplication::processEvents();
    EXPECT_EQ(dialog->list.GetSelectionMark(), 399);
    EXPECT_TRUE(Table().viewport()->rect().contains(RowCentre(399)));
    EXPECT_EQ(Table().indexAt(RowCentre(399)).row(), 399);

    // Rows that change in sight are redrawn: the first row after a refill.
    const QImage before = Table().viewport()->grab().toImage();
    // The view is scrolled to row 399 here, so the refill must both repaint and come back to the
    // single row.
    dialog->list.DeleteAllItems();
    dialog->list.InsertItem(0, "only");
    PumpMessages(dialog.get());
    EXPECT_NE(Table().viewport()->grab().toImage(), before);
    EXPECT_EQ(Table().rowCount(), 1);
}
}  // namespace

namespace {
// A cell or an edit whose text is cut shows the whole text as its tooltip;
// one that fits shows none.
TEST_F(QtInputTest, ACutTextShowsWhole) {
    const std::string longText(200, 'W');
    dialog->list.SetItemText(0, 0, longText);
    // The help event is sent by hand in place of hovering. The cell that fits goes first, because
    // a tooltip left by the cut one would still be visible.
    QHelpEvent fits(QEvent::ToolTip, RowCentre(1), Table().viewport()->mapToGlobal(RowCentre(1)));
    QApplication::sendEvent(Table().viewport(), &fits);
    EXPECT_FALSE(QToolTip::isVisible()) << "\"b\" fits its cell";
    QHelpEvent cut(QEvent::ToolTip, RowCentre(0), Table().viewport()->mapToGlobal(RowCentre(0)));
    QApplication::sendEvent(Table().viewport(), &cut);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), longText);
    // The tooltip belongs to the whole application, not to this dialog, and could outlast the
    // test.
    QToolTip::hideText();

    auto* edit = qobject_cast<QLineEdit*>(Widget(kEdit));
    // The edit keeps its tooltip as a property that follows the text, so it is read without any
    // event and must be emptied once the text fits.
    dialog->edit.SetWindowText(longText);
    EXPECT_EQ(edit->toolTip().toStdString(), longText);
    dialog->edit.SetWindowText("ok");
    EXPECT_TRUE(edit->toolTip().isEmpty());
}
}  // namespace

/*
 * Checks a single-selection list control on the headless backend: its selection mark, its cell
 * texts and the notifications it sends. A state change is reported synchronously to the dialog,
 * which records it as row, old state and new state. Later tests hook onEvent to look at the list
 * from inside a notification, and even to rebuild it there. The control must therefore finish its
 * own changes before it reports them.
 */
#include <gtest/gtest.h>

#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/ui/TestDialog.h"

namespace {
class ListCtrlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetResources(&kTestResources);
        backend.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
        backend.Open(dialog);
    }
    UseTestResources resources;
    HeadlessBackend backend;
    TestDialog dialog;
};

TEST_F(ListCtrlTest, SelectingARowReportsAtOnceAndMovesTheMark) {
    EXPECT_EQ(dialog.list.GetSelectionMark(), -1);
    dialog.list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(dialog.list.GetSelectionMark(), 1);
    dialog.list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    // The numbers are state bits: 2 is selected, 1 is focused, 3 is both. Moving from row 1 to row
    // 2 gives two notifications, the loss first.
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"itemchanged 1 0->2", "itemchanged 1 2->0",
                                                       "itemchanged 2 0->2"}))
        << "single selection: the old row is deselected before the new one is selected";
    EXPECT_EQ(dialog.list.GetSelectionMark(), 2);
    EXPECT_EQ(dialog.list.GetItemState(1, LVIS_SELECTED), 0u);
}

TEST_F(ListCtrlTest, RowEditsKeepTheMarkOnItsRow) {
    dialog.list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    dialog.list.InsertItem(0, "new");
    // The mark is an index that follows its row: an insertion above moves it from 1 to 2, and
    // deleting that new row moves it back. Deleting the marked row itself leaves -1, not a
    // neighbour.
    EXPECT_EQ(dialog.list.GetSelectionMark(), 2);
    dialog.list.DeleteItem(0);
    EXPECT_EQ(dialog.list.GetSelectionMark(), 1);
    dialog.list.DeleteItem(1);
    EXPECT_EQ(dialog.list.GetSelectionMark(), -1);
    // Writing column 3 does not need column 2 to have been written; the gap reads as empty.
    dialog.list.SetItemText(0, 3, "far");
    EXPECT_EQ(dialog.list.GetItemText(0, 3), "far");
    EXPECT_EQ(dialog.list.GetItemText(0, 2), "");
    EXPECT_EQ(dialog.list.GetItemText(7, 0), "") << "a row that does not exist reads empty";
    dialog.list.DeleteAllItems();
    EXPECT_EQ(dialog.list.GetItemCount(), 0);
}

TEST_F(ListCtrlTest, UserClickSelectsThenClicks) {
    ASSERT_TRUE(backend.SelectRow(dialog, kList, 0));
    // A user's click sets selection and focus together, so one change from 0 to 3 is reported,
    // before the click itself.
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"itemchanged 0 0->3", "click 11"}));
    dialog.list.EnableWindow(FALSE);
    EXPECT_FALSE(backend.SelectRow(dialog, kList, 1)) << "a disabled list takes no clicks";
}
}  // namespace

namespace {
// What a handler finds when the notification reaches it: every row's state.
std::string States(const CListCtrl& list) {
    // The two bits asked for give a value from 0 to 3, so a row takes one digit and "002" means
    // that the third row alone is selected.
    std::string out;
    for (int r = 0; r < list.GetItemCount(); ++r)
        out += std::to_string(list.GetItemState(r, LVIS_SELECTED | LVIS_FOCUSED));
    return out;
}

TEST_F(ListCtrlTest, HandlersSeeTheFinishedChange) {
    dialog.list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    std::vector<std::string> seen;
    // Hooked after the first selection, so just the two notifications of the next change are
    // recorded. Row 0 started at 3 and reads 0 in both, so it lost its focus bit along with the
    // selection.
    dialog.onEvent = [&](const ui::Event& e) {
        if (e.code == LVN_ITEMCHANGED) seen.push_back(States(dialog.list));
    };
    dialog.list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    // Both notifications, the old row's loss included, find row 2 already
    // selected and row 0 already cleared.
    EXPECT_EQ(seen, (std::vector<std::string>{"002", "002"}));
    EXPECT_EQ(dialog.list.GetSelectionMark(), 2);
}

// A handler that refills the list on a selection change, as the item list's
// handlers do: the change must not write a row after the handler ran.
struct RefillCase {
    const char* name;
    int rowsAfterRefill;
    int select;
};
class ListRefillTest : public ListCtrlTest, public ::testing::WithParamInterface<RefillCase> {};

TEST_P(ListRefillTest, AHandlerMayRefillTheRows) {
    const RefillCase c = GetParam();
    dialog.list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    int refills = 0;
    dialog.onEvent = [&](const ui::Event& e) {
        // The first notification, the loss of row 0, rebuilds the list; later ones are just
        // counted. The increment comes after the code check, so other events leave the count
        // alone. Rebuilding must not raise item changes itself, or the count would pass 2.
        if (e.code != LVN_ITEMCHANGED || refills++ > 0) return;
        dialog.list.DeleteAllItems();
        for (int r = 0; r < c.rowsAfterRefill; ++r) dialog.list.InsertItem(r, "row");
    };
    // The selection still reports success although the rows it was meant for are gone.
    EXPECT_TRUE(dialog.list.SetItemState(c.select, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(dialog.list.GetItemCount(), c.rowsAfterRefill);
    // With "more", row 1 exists again after the refill, so a late write would show as "02000"
    // instead of "00000". With "empty" and "fewer", the selected row 2 no longer exists, so a late
    // write would go past the end.
    EXPECT_EQ(States(dialog.list), std::string(c.rowsAfterRefill, '0'))
        << "the refilled rows carry no state of the change that came before";
    EXPECT_EQ(refills, 2) << "the old row's loss and the new row's gain were both reported";
}

// The last argument turns the name field into the test's suffix, so the names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ListRefillTest,
                         ::testing::Values(RefillCase{"empty", 0, 2}, RefillCase{"fewer", 1, 2},
                                           RefillCase{"more", 5, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace

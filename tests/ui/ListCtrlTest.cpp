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
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"itemchanged 1 0->2", "itemchanged 1 2->0",
                                                       "itemchanged 2 0->2"}))
        << "single selection: the old row is deselected before the new one is selected";
    EXPECT_EQ(dialog.list.GetSelectionMark(), 2);
    EXPECT_EQ(dialog.list.GetItemState(1, LVIS_SELECTED), 0u);
}

TEST_F(ListCtrlTest, RowEditsKeepTheMarkOnItsRow) {
    dialog.list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    dialog.list.InsertItem(0, "new");
    EXPECT_EQ(dialog.list.GetSelectionMark(), 2);
    dialog.list.DeleteItem(0);
    EXPECT_EQ(dialog.list.GetSelectionMark(), 1);
    dialog.list.DeleteItem(1);
    EXPECT_EQ(dialog.list.GetSelectionMark(), -1);
    dialog.list.SetItemText(0, 3, "far");
    EXPECT_EQ(dialog.list.GetItemText(0, 3), "far");
    EXPECT_EQ(dialog.list.GetItemText(0, 2), "");
    EXPECT_EQ(dialog.list.GetItemText(7, 0), "") << "a row that does not exist reads empty";
    dialog.list.DeleteAllItems();
    EXPECT_EQ(dialog.list.GetItemCount(), 0);
}

TEST_F(ListCtrlTest, UserClickSelectsThenClicks) {
    ASSERT_TRUE(backend.SelectRow(dialog, kList, 0));
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"itemchanged 0 0->3", "click 11"}));
    dialog.list.EnableWindow(FALSE);
    EXPECT_FALSE(backend.SelectRow(dialog, kList, 1)) << "a disabled list takes no clicks";
}
}  // namespace

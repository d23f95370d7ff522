/*
 * Presses Cancel against a scripted component and checks that m_nPendingOp decides which component
 * call follows, while the dialog ends with nothing pending, the cancelled flag set and the button
 * off whatever the value was.
 */
#include "tests/support/DialogFixture.h"

namespace {
using CancelTest = DialogFixture;

TEST_F(CancelTest, EachPendingOperationGetsItsOwnCancel) {
    struct Case {
        LONG pending;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, {}},
        {1, Then({"RemoveDevices", "GetErrorCode"}, kRecheck)},
        {2, {"CancelTransfer"}},
        {3, {"CancelConnect"}},
        {4, {}},
    };
    CQuillonDlg& d = Open();
    for (const Case& c : cases) {
        script().log.clear();
        // The state is set up afresh on each pass, because the press before it left the flag set
        // and the button disabled.
        d.m_nPendingOp = c.pending;
        d.m_bCancelled = false;
        d.m_btnCancel.EnableWindow(TRUE);
        ASSERT_TRUE(Click(IDC_CANCEL_OP));
        EXPECT_EQ(script().Calls(), c.calls) << "pending " << c.pending;
        EXPECT_EQ(d.m_nPendingOp, 0);
        EXPECT_TRUE(d.m_bCancelled);
        EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
    }
}

TEST_F(CancelTest, ASecondPressFindsTheButtonDisabled) {
    CQuillonDlg& d = Open();
    d.m_nPendingOp = 2;
    d.m_btnCancel.EnableWindow(TRUE);
    script().log.clear();
    script().operations["Connect"] = {std::vector<fake::Poll>(3, {12, 19, 1.0}), 0};
    script().operations["Connect"].actions[0] = [this] {
        // Both presses are queued during the same poll, before the dialog pumps, so the first
        // handler must disable the button in time for the second.
        PostClick(IDC_CANCEL_OP);
        PostClick(IDC_CANCEL_OP);
    };
    d.m_spDevice->Connect(0);
    d.WaitForOperation();
    EXPECT_EQ(script().Calls(), Then({"Connect(0)", "CancelTransfer", "GetErrorCode"}, kRecheck));
}
}  // namespace

/*
 * Closes the dialog by WM_CLOSE and by Esc, and checks in the fake component's log which calls
 * that makes and whether the object is released. Answers are scripted before Open, and a box is
 * queued before the step that raises it. Where calls are compared, the log is cleared or measured
 * after Open, so startup does not count.
 */
#include "tests/support/DialogFixture.h"

namespace {
using CloseTest = DialogFixture;

constexpr const char* kQuestion = "Are you sure you want to exit?";

TEST_F(CloseTest, CancelLeavesEverythingAsItWas) {
    CQuillonDlg& d = Open();
    const size_t before = script().log.size();
    backend.ExpectBox(kQuestion, IDCANCEL);
    d.SendMessage(WM_CLOSE);
    EXPECT_FALSE(d.IsEnded());
    EXPECT_NE(d.m_spDevice.get(), nullptr);
    EXPECT_EQ(script().log.size(), before) << "no component call";
    EXPECT_EQ(backend.Boxes().back().type, MB_OKCANCEL | MB_ICONQUESTION);
}

// The state is compared with 1 itself, not tested for being nonzero: -1, which is VARIANT_TRUE,
// skips Disconnect just as 0 does.
TEST_F(CloseTest, OnlyAConnectionStateOfExactlyOneDisconnects) {
    struct Case {
        VARIANT_BOOL connected;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {1, Then({"IsConnected", "Disconnect", "GetErrorCode"}, kRecheck)},
        {-1, {"IsConnected"}},
        {0, {"IsConnected"}},
    };
    for (const Case& c : cases) {
        fake::Reset();
        script().answers.connected = c.connected;
        DisconnectEndsTheConnection();
        CQuillonDlg& d = Open();
        script().log.clear();
        backend.ExpectBox(kQuestion, IDOK);
        d.SendMessage(WM_CLOSE);
        EXPECT_TRUE(d.IsEnded());
        EXPECT_EQ(d.Result(), IDCANCEL);
        EXPECT_EQ(d.m_spDevice.get(), nullptr);
        EXPECT_EQ(script().liveObjects, 0) << "released";
        EXPECT_EQ(script().Calls(), c.calls) << "connected " << c.connected;
        // Drops this row's dialog before the next row resets the fake.
        dlg.reset();
    }
}

TEST_F(CloseTest, TheWaitAfterDisconnectReportsItsResult) {
    script().answers.connected = 1;
    DisconnectEndsTheConnection();
    // The closing 24 is the operation's result. It turns up in m_nLastError and raises the error
    // box, yet the dialog still ends.
    script().operations["Disconnect"] = {{{7, 20, 50.0}}, 24};
    CQuillonDlg& d = Open();
    backend.ExpectBox(kQuestion, IDOK);
    backend.ExpectBox("Error: Data transfer to/from mobile device failed.");
    d.SendMessage(WM_CLOSE);
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(d.m_nLastError, 24);
}

TEST_F(CloseTest, WithoutAComponentOnlyTheQuestionComes) {
    Unregister();
    backend.ExpectBox("Tessaro.dll not registered!");
    CQuillonDlg& d = Open();
    backend.ExpectBox(kQuestion, IDOK);
    d.SendMessage(WM_CLOSE);
    EXPECT_TRUE(d.IsEnded());
}

// No question is queued, because Esc does not pass through WM_CLOSE. The release is checked after
// dlg.reset(), when the dialog itself is gone.
TEST_F(CloseTest, EndingThroughEscReleasesWithoutTheClosingSteps) {
    script().answers.connected = 1;
    CQuillonDlg& d = Open();
    script().log.clear();
    backend.Key(d, ui::Key::Escape);
    EXPECT_TRUE(d.IsEnded());
    dlg.reset();
    EXPECT_TRUE(script().Calls().empty()) << "no IsConnected, no Disconnect";
    EXPECT_EQ(script().liveObjects, 0);
}
}  // namespace

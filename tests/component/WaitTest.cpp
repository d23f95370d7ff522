/*
 * Tests WaitForOperation against a scripted component and a virtual clock. Each poll costs a 10 ms
 * sleep and reads operation, phase and progress; while the operation runs the dialog shows them
 * and pumps messages, and at idle it reads the result code and, with tracking on, checks the
 * connection. A true return means the component went idle, even with an error result. False means
 * the wait gave up on a progress that stood still, or that the window closed inside it. Because
 * the wait pumps, other handlers can run in the middle of it, and several tests rely on that.
 */
#include "tests/support/DialogFixture.h"

namespace {
class WaitTest : public DialogFixture {
  protected:
    // Starts an operation the way a handler does, then waits on it.
    bool StartAndWait(const std::string& name, fake::Operation operation) {
        // The start always goes through Connect(0), so the name has to be "Connect" for the
        // scripted operation to be the one waited on. Open must have run first, since dlg is used
        // directly.
        script().operations[name] = std::move(operation);
        dlg->m_spDevice->Connect(0);
        return dlg->WaitForOperation();
    }
    // The count covers the running polls only. The component reports idle on the poll after them,
    // so a count of 4 makes the wait poll 5 times.
    static fake::Operation Constant(fake::Poll poll, int count, LONG result = 0) {
        return {std::vector<fake::Poll>(count, poll), result};
    }
};

TEST_F(WaitTest, IdleAtTheFirstPollCostsOneSleepAndNoPumping) {
    CQuillonDlg& d = Open();
    // The bar and the field get stale values first, so the checks below prove that even a single
    // idle poll resets them.
    d.m_progress.SetPos(70);
    d.m_editOperation.SetWindowText("COPY");
    const auto sleeps = backend.SleepCount();
    const auto now = backend.NowMs();
    EXPECT_TRUE(StartAndWait("Connect", {{}, 0}));
    EXPECT_EQ(backend.SleepCount() - sleeps, 1u);
    EXPECT_EQ(backend.NowMs() - now, 10u);
    EXPECT_EQ(backend.PumpCount(), 0u);
    EXPECT_EQ(d.m_editOperation.GetWindowText(), "IDLE");
    EXPECT_EQ(d.m_editPhase.GetWindowText(), "");
    EXPECT_EQ(d.m_progress.GetPos(), 0);
    EXPECT_EQ(script().polls, 1);
}

TEST_F(WaitTest, EachPollReadsShowsAndPumpsInOrder) {
    CQuillonDlg& d = Open();
    std::vector<std::string> seen;
    script().operations["Connect"] = {{{6, 16, 10.0}, {6, 17, 99.9}}, 0};
    // The action of index 1 runs during the second poll, before its values are shown, so it sees
    // what the first poll left: operation 6, phase 16 and progress 10.0.
    script().operations["Connect"].actions[1] = [&] {
        seen.push_back(d.m_editOperation.GetWindowText() + "/" + d.m_editPhase.GetWindowText() +
                       "/" + std::to_string(d.m_progress.GetPos()));
    };
    script().log.clear();
    d.m_spDevice->Connect(0);
    EXPECT_TRUE(d.WaitForOperation());
    EXPECT_EQ(seen, std::vector<std::string>{"CONNECT/Connect/10"});
    EXPECT_EQ(backend.PumpCount(), 2u) << "pumped while the operation ran, not at idle";
    EXPECT_EQ(script().log, Then({"Connect(0)", "GetOperation", "GetPhase", "GetProgress",
                                  "GetOperation", "GetPhase", "GetProgress", "GetOperation",
                                  "GetPhase", "GetProgress", "GetErrorCode"},
                                 kRecheck))
        << "the connection is checked at the end of a tracked wait";
    EXPECT_EQ(d.m_editPhase.GetWindowText(), "Handshake") << "the phase of the last poll stays";
}

TEST_F(WaitTest, AProgressThatStaysAtZeroGivesUpAfterExactly12000Polls) {
    CQuillonDlg& d = Open();
    // The 7 is only a marker: a wait that read the component's result would overwrite it with 0.
    d.m_nLastError = 7;
    backend.ExpectBox("MobileDevice component is busy. Operation failed.");
    // The last field keeps the operation running on its final poll, so only the dialog's own limit
    // can end the wait.
    fake::Operation stuck{{{12, 19, 0.0}}, 0, true};
    EXPECT_FALSE(StartAndWait("Connect", stuck));
    // The wait compares with a starting progress of 0.0, so the first poll already counts as
    // unchanged, and 12000 polls of 10 ms make 120000 ms. The clock is checked as an absolute
    // value, so Open must not advance it.
    EXPECT_EQ(script().polls, 12000);
    EXPECT_EQ(backend.NowMs(), 120000u) << "two minutes of virtual time";
    EXPECT_EQ(d.m_nLastError, 7) << "a given-up wait leaves the last result";
    EXPECT_EQ(d.m_editOperation.GetWindowText(), "COPY");
}

TEST_F(WaitTest, AGivenUpWaitKeepsTheProgressBar) {
    CQuillonDlg& d = Open();
    backend.ExpectBox("MobileDevice component is busy. Operation failed.");
    EXPECT_FALSE(StartAndWait("Connect", {{{12, 19, 42.7}}, 0, true}));
    EXPECT_EQ(script().polls, 12001) << "the first poll changed the progress from 0.0";
    EXPECT_EQ(d.m_progress.GetPos(), 42);
}

TEST_F(WaitTest, AnyChangeOfProgressResetsTheStallCounter) {
    Open();
    // 11999 unchanged polls, a change of 0.001, 11999 more unchanged, then idle.
    fake::Operation op = Constant({12, 19, 0.0}, 11999);
    // A step of 0.001 does not move the bar, which shows whole numbers, so the counter has to
    // compare the raw progress. Each stretch stops at 11999, one poll short of giving up.
    op.polls.push_back({12, 19, 0.001});
    op.polls.insert(op.polls.end(), 11999, {12, 19, 0.001});
    op.polls.push_back({12, 19, 0.0});  // going down is a change too
    op.polls.insert(op.polls.end(), 11999, {12, 19, 0.0});
    EXPECT_TRUE(StartAndWait("Connect", op)) << "no busy message";
    EXPECT_EQ(script().polls, 3 * 12000) << "35999 running polls and the idle one";
}

TEST_F(WaitTest, ResultCodesAndTheirMessages) {
    CQuillonDlg& d = Open();
    struct Case {
        LONG code;
        const char* message;  // nullptr: no box
    };
    // Code 48 is stored as the last result but opens no box, so only the codes 21 and -2 account
    // for the two boxes counted at the end.
    const Case cases[] = {
        {0, nullptr},
        {48, nullptr},
        {21, "Error: Connection with mobile device failed."},
        {-2, "Error: -2"},
    };
    for (const Case& c : cases) {
        if (c.message) backend.ExpectBox(c.message);
        d.m_progress.SetPos(33);
        EXPECT_TRUE(StartAndWait("Connect", Constant({6, 16, 50.0}, 3, c.code)));
        EXPECT_EQ(d.m_nLastError, c.code);
        EXPECT_EQ(d.m_progress.GetPos(), 0);
    }
    EXPECT_EQ(backend.Boxes().size(), 2u);
}

TEST_F(WaitTest, ReadsTheResultAgainAfterANestedWait) {
    CQuillonDlg& d = Open();
    // With 1 pending, the press posted during the second poll makes Cancel call RemoveDevices and
    // wait for it inside the outer wait's pump. The inner wait reads its result and checks the
    // connection, then the outer one does both again, which is why GetErrorCode appears twice.
    d.m_nPendingOp = 1;
    d.m_btnCancel.EnableWindow(TRUE);
    fake::Operation detect = Constant({1, 3, 10.0}, 5);
    detect.actions[1] = [this] { PostClick(IDC_CANCEL_OP); };
    script().operations["RemoveDevices"] = {{{256, 0, 0.0}, {256, 0, 50.0}}, 0};
    script().log.clear();
    EXPECT_TRUE(StartAndWait("Connect", detect));
    const auto calls = script().Calls();
    EXPECT_EQ(calls, Then(Then({"Connect(0)", "RemoveDevices", "GetErrorCode"}, kRecheck),
                          Then({"GetErrorCode"}, kRecheck)));
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_TRUE(d.m_bCancelled);
}

TEST_F(WaitTest, ClosingTheWindowInsideAWaitEndsItWithoutTouchingTheComponent) {
    CQuillonDlg& d = Open();
    fake::Operation running = Constant({12, 19, 5.0}, 100);
    // Posting leaves the close to the wait's pump, so the window closes between two polls and not
    // inside a component call.
    running.actions[2] = [this] { backend.Post([this] { dlg->SendMessage(WM_CLOSE); }); };
    backend.ExpectBox("Are you sure you want to exit?", IDOK);
    script().log.clear();
    EXPECT_FALSE(StartAndWait("Connect", running));
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(d.m_spDevice.get(), nullptr);
    // The missing GetErrorCode is the point: after the pump returns, the wait must notice that the
    // component is released before it reads a result.
    EXPECT_EQ(script().Calls(), (std::vector<std::string>{"Connect(0)", "IsConnected"}));
    // Three polls of the wait, then the close's own until the operation's
    // hundredth and the idle one after it; none after the release.
    EXPECT_EQ(script().polls, 101)
        << "the close waits for idle, and nothing polls after the release";
}

TEST_F(WaitTest, TheStallCounterStandsStillWhileABoxIsOpen) {
    CQuillonDlg& d = Open();
    fake::Operation running = Constant({12, 19, 5.0}, 4);
    // The message is posted during the second poll and handled in that poll's pump, so the box
    // opens with the count at 2. The outer wait is held inside that pump until the box is
    // answered, then goes on to its remaining two running polls and the idle one.
    running.actions[1] = [this] {
        backend.Post([this] { dlg->SendMessage(WM_SYSCOMMAND, 0x10); });
    };
    int pollsWhenOpened = -1;
    backend.WhileBoxOpen(
        [&](const HeadlessBackend::ShownBox&) { pollsWhenOpened = script().polls; });
    backend.ExpectBox("About Quillon");
    EXPECT_TRUE(StartAndWait("Connect", running));
    EXPECT_EQ(pollsWhenOpened, 2);
    EXPECT_EQ(script().polls, 5);
    EXPECT_EQ(d.m_nLastError, 0);
}
}  // namespace

namespace {
using WaitGiveUpTest = WaitTest;

TEST_F(WaitGiveUpTest, AGivenUpWaitDoesNotCheckTheConnection) {
    CQuillonDlg& d = Open();
    // Tracking must be on, or the missing connection check below would prove nothing about giving
    // up.
    ASSERT_TRUE(d.m_bTrackConnection);
    backend.ExpectBox("MobileDevice component is busy. Operation failed.");
    script().log.clear();
    EXPECT_FALSE(StartAndWait("Connect", {{{12, 19, 0.0}}, 0, true}));
    const auto calls = script().Calls();
    for (const char* check : {"GetErrorCode", "GetCurrentDevice", "IsConnected"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), check), 0) << check;
    EXPECT_EQ(calls, std::vector<std::string>{"Connect(0)"});
}
}  // namespace

/*
 * Follows a connection from the question box through the attempt to the changed view, and back
 * again on failure, loss or disconnect. The fake component runs scripted operations, while actions
 * tied to their polls change its connected state or look at the dialog in the middle of a wait.
 * The end of a tracked wait checks the connection, and a change found there switches the view and
 * starts GoToRoot, which has a wait of its own; several tests depend on this nesting. Boxes are
 * scripted in the order in which they must appear, before the click that leads to them.
 */
#include <algorithm>

#include "component/CodeTexts.h"
#include "tests/devices/DevicesFixture.h"

namespace {
class ConnectionTest : public DevicesFixture {
  protected:
    // Fills the list directly, without running a detection, so the log holds no detection calls.
    // The reference belongs to the fixture's dlg and is invalid once dlg is reset.
    CQuillonDlg& Listed(std::vector<SimDevice> devices) {
        UseDevices(std::move(devices));
        CQuillonDlg& d = Open();
        d.FillDeviceList();
        return d;
    }
    // The component connects the device when Connect runs.
    void ConnectSucceeds(LONG result = 0) {
        // The assignment replaces the whole operation, including actions left from an earlier
        // script, so the action has to be added after it. The device turns connected at the second
        // poll, so it counts as connected when the finished wait checks.
        script().operations["Connect"] = {{{6, 16, 10.0}, {6, 17, 60.0}}, result};
        script().operations["Connect"].actions[1] = [this] { SetConnected(1); };
    }
    static constexpr const char* kMediaQuestion =
        "Wrong format of iPod's database (iTunesDB, iTunesSD). Do you want to make a new "
        "database? Your audio/video files will be automatically deleted!";
    static constexpr const char* kPhotoQuestion =
        "Wrong format of iPod's Photo Database. Do you want to make a new database? Your images "
        "will be automatically deleted!";
};

TEST_F(ConnectionTest, RefusingTheQuestionChangesNothing) {
    CQuillonDlg& d = Listed({{u"Phone", 4, 1, 16}});
    // Filling the list already called the component for each row. Without the clear, those calls
    // would hide that a refused question needs the device's name and nothing more.
    script().log.clear();
    backend.ExpectBox("You will be connected to device Phone", IDCANCEL);
    ASSERT_TRUE(Click(IDC_CONNECT));
    EXPECT_EQ(script().Calls(), std::vector<std::string>{"GetDeviceName"});
    EXPECT_TRUE(d.m_btnConnect.IsWindowEnabled());
    EXPECT_TRUE(d.m_btnDetect.IsWindowEnabled());
    EXPECT_EQ(backend.Boxes().back().type, MB_OKCANCEL | MB_ICONEXCLAMATION);
}

TEST_F(ConnectionTest, ASuccessfulConnectionSwitchesTheViewInsideTheWait) {
    CQuillonDlg& d =
        Listed({{u"Phone", 4, 1, 16, 0, 0, u"Maker", u"SN", u"FW", {{u"Card", 1000, 24}}}});
    bool viewDuringWait = false;
    bool pendingDuringWait = false;
    script().operations["GoToRoot"] = {{{8, 0, 0.0}}};
    // This runs at the first poll of GoToRoot, when Connect is over but the click's handler is
    // not. The view must already have switched, and 3 must still be pending so that a Cancel at
    // this point would go to CancelConnect.
    script().operations["GoToRoot"].actions[0] = [&] {
        viewDuringWait = d.m_listItems.IsWindowVisible() && !d.m_listDevices.IsWindowVisible();
        pendingDuringWait = d.m_nPendingOp == 3;
    };
    ConnectSucceeds();
    // The callback runs for each box while it is open, so the text filter skips the opening
    // question, which comes before the view changes.
    backend.WhileBoxOpen([&](const HeadlessBackend::ShownBox& box) {
        if (box.text.find("successfully") != std::string::npos) {
            EXPECT_TRUE(d.m_listItems.IsWindowVisible()) << "the view switched before the message";
        }
    });
    ConnectCurrent("Phone");
    EXPECT_TRUE(viewDuringWait);
    EXPECT_TRUE(pendingDuringWait);
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
    EXPECT_EQ(d.m_editDevice.GetWindowText(), "Device: Phone");
    EXPECT_EQ(d.m_editManufacturer.GetWindowText(), "Maker");
    // The card was given the two sizes 1000 and 24, and this column shows their sum.
    EXPECT_EQ(d.m_listMemories.GetItemText(0, 1), "1024");
    EXPECT_EQ(backend.Boxes().back().type, MB_OK | MB_ICONINFORMATION);
    const auto calls = script().Calls();
    // The argument of Connect is the library mode. This test leaves m_nLibraryMode alone, so it
    // also checks the mode the dialog starts with.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Connect(1)"), calls.end()) << "mode 1";
}

// A connection attempt that goes on until it is told to stop (a phone that
// does not answer): closing the window cancels it, and the closing steps
// start once the component has stopped.
TEST_F(ConnectionTest, ClosingInsideTheAttemptCancelsItAndWaitsForTheComponentToStop) {
    CQuillonDlg& d = Listed({{u"Phone", 1, 1, 17}});
    bool cancelled = false;
    bool stopped = false;
    bool checked = false;
    bool stoppedBeforeTheCheck = false;
    int pollsAfterCancel = 0;
    // The handler already installed is kept and called first, so that watching the calls does not
    // take away what it does for the simulated devices.
    const auto answerDevices = script().onCall;
    script().onCall = [&, answerDevices](const std::string& call) {
        answerDevices(call);
        if (call == "CancelConnect") cancelled = true;
        // Only the first IsConnected after the cancel is judged. The checked flag keeps later
        // ones, made when the operation has long stopped, from turning a wrong order into a pass.
        if (call == "IsConnected" && cancelled && !checked) {
            checked = true;
            stoppedBeforeTheCheck = stopped;
        }
    };
    fake::Operation& connect = script().operations["Connect"];
    // This assignment resets the whole operation, so runsWhile and the action have to be set after
    // it.
    connect = {{{6, 16, 10.0}}, 0};
    connect.runsWhile = [&] {
        // The counter moves only after the cancel, because the || skips it before. The first two
        // checks after the cancel still return true and the third stops the operation, so a close
        // that does not wait is caught by stoppedBeforeTheCheck.
        if (!cancelled || ++pollsAfterCancel < 3) return true;
        stopped = true;
        return false;
    };
    // The close is posted, so it runs from the pump of the wait that the click's handler is in.
    // That handler must then return without touching the released component.
    connect.actions[0] = [this] { backend.Post([this] { dlg->SendMessage(WM_CLOSE); }); };
    backend.ExpectBox("You will be connected to device Phone", IDOK);
    backend.ExpectBox("Are you sure you want to exit?", IDOK);
    script().log.clear();
    EXPECT_NO_THROW(Click(IDC_CONNECT));
    EXPECT_TRUE(d.IsEnded());
    // The count of live objects shows the release itself; an ended dialog could still hold a
    // reference to the component.
    EXPECT_EQ(script().liveObjects, 0) << "the component was released";
    const auto calls = script().Calls();
    const auto cancel = std::find(calls.begin(), calls.end(), "CancelConnect");
    // ASSERT, because without a cancel the operation would never stop and the checks below would
    // have no meaning.
    ASSERT_NE(cancel, calls.end()) << "the attempt was not cancelled";
    EXPECT_TRUE(checked) << "the closing steps asked whether the device is connected";
    EXPECT_TRUE(stoppedBeforeTheCheck) << "closed before the attempt stopped";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Disconnect"), 0) << "nothing connected";
    ASSERT_EQ(backend.Boxes().size(), 2u) << "nothing is shown after the question";
    EXPECT_EQ(backend.Boxes().back().text, "Are you sure you want to exit?");
}

TEST_F(ConnectionTest, AFailedConnectionBringsTheDeviceListControlsBack) {
    CQuillonDlg& d = Listed({{u"Phone", 1, 1, 17}});
    // Result 21 gives two boxes after the question: the wait reports the code, then the handler
    // reports the failed connection by name.
    script().operations["Connect"] = {{{6, 16, 10.0}}, 21};
    backend.ExpectBox("You will be connected to device Phone", IDOK);
    backend.ExpectBox("Error: Connection with mobile device failed.");
    backend.ExpectBox("Connection with device Phone has passed unsuccessfully.");
    ASSERT_TRUE(Click(IDC_CONNECT));
    EXPECT_EQ(d.m_bConnected, 0);
    for (int id : {IDC_PLAYLISTS, IDC_PHOTOALBUMS, IDC_TEXTS, IDC_FOLDERS, IDC_QUICK_BLUETOOTH,
                   IDC_DETECT, IDC_DETECT_SERVICES, IDC_SEND, IDC_CONNECT})
        EXPECT_TRUE(d.GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
    // Row 0 is the device that was tried, and the failure path scrolls it back into view.
    EXPECT_EQ(d.m_listDevices.GetEnsuredVisible(), 0);
}

TEST_F(ConnectionTest, TheRepairPromptRecreatesAndConnectsAgain) {
    struct Case {
        SHORT mode;
        LONG failure;
        const char* question;  // nullptr: no prompt
        int answer;
        int connects;
    };
    // The prompt appears for the format codes in modes 2, 4 and 6 and stays away in modes 1 and 8,
    // or for code 267. In the first row Connect(2) fails with 264, the answer is OK, the database
    // is recreated and Connect(2) runs again, which makes two connects. A refused prompt leaves it
    // at one.
    const Case cases[] = {
        {2, 264, kMediaQuestion, IDOK, 2},
        {4, 279, kPhotoQuestion, IDOK, 2},
        {2, 266, kMediaQuestion, IDCANCEL, 1},
        {6, 280, kPhotoQuestion, IDCANCEL, 1},
        {1, 264, nullptr, 0, 1},
        {8, 264, nullptr, 0, 1},
        {2, 267, nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        // The reset clears the script of the case before it and has to come ahead of Listed, which
        // installs the devices for this one.
        fake::Reset();
        CQuillonDlg& d = Listed({{u"iPod", 4, 6, 16, 241}});
        d.m_nLibraryMode = c.mode;
        // The button is enabled by hand because the mode was set directly in the member, and the
        // click below is asserted to land.
        d.m_btnConnect.EnableWindow(TRUE);
        // The first attempt fails with the database code; after a repair it connects.
        script().operations["Connect"] = {{{6, 16, 10.0}}, c.failure};
        script().operations["RecreateDatabase"] = {{{20, 0, 50.0}}};
        // The script of Connect is swapped only once RecreateDatabase is called, so the first
        // attempt still fails and just the one after the repair can succeed.
        onCall = [this](const std::string& call) {
            if (call == "RecreateDatabase") ConnectSucceeds();
        };
        backend.ExpectBox("You will be connected to device iPod", IDOK);
        backend.ExpectBox(ErrorText(c.failure));
        if (c.question) backend.ExpectBox(c.question, c.answer);
        // Rows without a prompt carry the answer 0, which is not IDOK, so they count as failures
        // like the refused ones.
        const bool connects = c.answer == IDOK;
        backend.ExpectBox(std::string("Connection with device iPod has passed ") +
                          (connects ? "successfully." : "unsuccessfully."));
        ASSERT_TRUE(Click(IDC_CONNECT));
        const auto calls = script().Calls();
        const std::string connect = "Connect(" + std::to_string(c.mode) + ")";
        EXPECT_EQ(std::count(calls.begin(), calls.end(), connect), c.connects) << "mode " << c.mode;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "RecreateDatabase"), connects ? 1 : 0);
        EXPECT_EQ(d.m_bConnected, connects ? 1 : 0);
        // Cleared so that the swap to a successful Connect does not carry over into the next case.
        onCall = nullptr;
        dlg.reset();
        // Catches an expected box that did not come, such as a prompt that was skipped; the counts
        // above would not notice that for a refused one.
        EXPECT_TRUE(backend.ScriptDone()) << "mode " << c.mode << " code " << c.failure;
    }
}

TEST_F(ConnectionTest, TheDeviceDroppingDuringGoToRootSwitchesBack) {
    CQuillonDlg& d = Listed({{u"Phone", 4, 1, 16, 0, 0, u"Maker"}});
    ConnectSucceeds();
    script().operations["GoToRoot"] = {{{8, 0, 0.0}}};
    // The device is lost while the outer connection check is still inside GoToRoot. The check at
    // the end of that nested wait finds it gone and switches back, and the outer one must then not
    // go on filling the view.
    script().operations["GoToRoot"].actions[0] = [this] { SetConnected(0); };
    backend.ExpectBox("You will be connected to device Phone", IDOK);
    backend.ExpectBox("Connection with device Phone has passed unsuccessfully.");
    // The clear makes the first GetDeviceCount found below the one from the switch back and not
    // the one from Listed.
    script().log.clear();
    ASSERT_TRUE(Click(IDC_CONNECT));
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_TRUE(d.m_listDevices.IsWindowVisible());
    EXPECT_FALSE(d.m_listItems.IsWindowVisible());
    // The outer check stops where the nested one switched back: the device
    // list gets no path, information, items or item buttons of the gone device.
    const auto calls = script().Calls();
    const auto nestedFill = std::find(calls.begin(), calls.end(), "GetDeviceCount");
    ASSERT_NE(nestedFill, calls.end());
    // The search starts at the refill, because the same calls are allowed before it, when the
    // device was still connected.
    EXPECT_EQ(std::find(nestedFill, calls.end(), "GetManufacturer"), calls.end());
    EXPECT_EQ(std::find(nestedFill, calls.end(), "FirstItem"), calls.end());
    EXPECT_EQ(d.m_editManufacturer.GetWindowText(), "");
    for (int id :
         {IDC_COPY_TO, IDC_WRITE_FILE, IDC_CREATE, IDC_UP, IDC_READ_FILE, IDC_DELETE, IDC_RENAME})
        EXPECT_FALSE(d.GetDlgItem(id)->IsWindowEnabled()) << id;
}

TEST_F(ConnectionTest, DisconnectRebuildsTheListOnlyWhenTheDeviceLetGo) {
    CQuillonDlg& d = Listed({{u"Phone", 4, 1, 16}});
    ConnectSucceeds();
    ConnectCurrent("Phone");
    ASSERT_EQ(d.m_bConnected, 1);
    // A device that stays connected: nothing changes.
    ASSERT_TRUE(Click(IDC_DISCONNECT));
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_TRUE(d.m_listItems.IsWindowVisible());

    // Now the connected state drops as part of the Disconnect call, so the check that follows
    // finds the change and rebuilds the device list.
    script().onCall = [this](const std::string& call) {
        if (call == "Disconnect") SetConnected(0);
    };
    ASSERT_TRUE(Click(IDC_DISCONNECT));
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_TRUE(d.m_listDevices.IsWindowVisible());
    EXPECT_EQ(d.m_listDevices.GetItemCount(), 1);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 2), "disconnected");
}
}  // namespace

namespace {
using ConnectionRulesTest = ConnectionTest;

TEST_F(ConnectionRulesTest, TheNineControlsAreOffDuringTheAttempt) {
    CQuillonDlg& d = Listed({{u"Phone", 4, 1, 17}});
    const int nine[] = {IDC_SEND,           IDC_CONNECT, IDC_PLAYLISTS,       IDC_PHOTOALBUMS,
                        IDC_TEXTS,          IDC_FOLDERS, IDC_QUICK_BLUETOOTH, IDC_DETECT,
                        IDC_DETECT_SERVICES};
    // All nine are switched on first, since some could be off for other reasons and would then
    // pass without the attempt having disabled them.
    for (int id : nine) d.GetDlgItem(id)->EnableWindow(TRUE);
    std::vector<int> enabledDuring;
    bool cancelDuring = false;
    script().operations["Connect"] = {{{6, 16, 10.0}, {6, 17, 60.0}}, 21};
    // Looks at the second poll, after the dialog has shown and pumped once, so the controls must
    // be off while messages can reach them.
    script().operations["Connect"].actions[1] = [&] {
        for (int id : nine)
            if (d.GetDlgItem(id)->IsWindowEnabled()) enabledDuring.push_back(id);
        cancelDuring = d.m_btnCancel.IsWindowEnabled();
    };
    backend.ExpectBox("You will be connected to device Phone", IDOK);
    backend.ExpectBox("Error: Connection with mobile device failed.");
    backend.ExpectBox("Connection with device Phone has passed unsuccessfully.");
    ASSERT_TRUE(Click(IDC_CONNECT));
    // The message tests for an empty list before it reads the first entry.
    EXPECT_TRUE(enabledDuring.empty())
        << "first still enabled: " << (enabledDuring.empty() ? 0 : enabledDuring[0]);
    EXPECT_TRUE(cancelDuring);
    EXPECT_TRUE(d.m_btnConnect.IsWindowEnabled()) << "the failure gives them back";
}

TEST_F(ConnectionRulesTest, TheRepairPromptByCategoryModeAndCode) {
    struct Case {
        LONG category;
        SHORT mode;
        LONG failure;
        const char* question;  // nullptr: no prompt
    };
    // The prompt needs category 6 as well as a fitting mode and code. In the third row mode 4
    // comes with 264, and the question is still the media one, because 264 belongs to that
    // database.
    const Case cases[] = {
        {1, 2, 264, nullptr},         // only an Apple iPod is offered a repair
        {20, 4, 279, nullptr},        // nor another Apple device
        {6, 4, 264, kMediaQuestion},  // the code chooses the question, not the mode
        {6, 4, 265, kMediaQuestion}, {6, 2, 280, kPhotoQuestion},
        {6, 6, 266, kMediaQuestion},  // photoalbums with playlists
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = Listed({{u"Dev", 4, c.category, 16, 9}});
        d.m_nLibraryMode = c.mode;
        d.m_btnConnect.EnableWindow(TRUE);
        script().operations["Connect"] = {{{6, 16, 10.0}}, c.failure};
        backend.ExpectBox("You will be connected to device Dev", IDOK);
        backend.ExpectBox(ErrorText(c.failure));
        // Each prompt is refused, so RecreateDatabase must stay at zero calls in every row,
        // whether or not a question was shown.
        if (c.question) backend.ExpectBox(c.question, IDCANCEL);
        backend.ExpectBox("Connection with device Dev has passed unsuccessfully.");
        ASSERT_TRUE(Click(IDC_CONNECT));
        const auto calls = script().Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "RecreateDatabase"), 0);
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << "category " << c.category << " code " << c.failure;
    }
}

TEST_F(ConnectionRulesTest, TheRepairPromptRepeatsForAsLongAsTheDatabaseIsDamaged) {
    CQuillonDlg& d = Listed({{u"iPod", 4, 6, 16, 9}});
    d.m_nLibraryMode = 2;
    d.m_btnConnect.EnableWindow(TRUE);
    script().operations["Connect"] = {{{6, 16, 10.0}}, 264};
    script().operations["RecreateDatabase"] = {{{20, 0, 50.0}}};
    int repairs = 0;
    // The repair count goes up only on RecreateDatabase, because the && skips it for other calls.
    // Connect fails with 264, repair 1 changes nothing, Connect fails again, repair 2 installs the
    // successful script and the third Connect holds: three connects and two repairs.
    onCall = [&](const std::string& call) {
        // Fails twice; the second new database is the one that holds.
        if (call == "RecreateDatabase" && ++repairs == 2) ConnectSucceeds();
    };
    backend.ExpectBox("You will be connected to device iPod", IDOK);
    // Each failed attempt shows its error before the question, so the boxes are scripted in pairs,
    // one pair for each repair.
    for (int attempt = 0; attempt < 2; ++attempt) {
        backend.ExpectBox(ErrorText(264));
        backend.ExpectBox(kMediaQuestion, IDOK);
    }
    backend.ExpectBox("Connection with device iPod has passed successfully.");
    ASSERT_TRUE(Click(IDC_CONNECT));
    const auto calls = script().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Connect(2)"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RecreateDatabase"), 2);
    EXPECT_EQ(d.m_bConnected, 1);
}
}  // namespace

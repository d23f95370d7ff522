// Sending a local file to the selected device without connecting.
#include "component/CodeTexts.h"
#include "tests/transfer/TransferFixture.h"

namespace {
class SendTest : public TransferFixture {
  protected:
    static constexpr const char* kMediaQuestion =
        "Wrong format of iPod's database (iTunesDB, iTunesSD). Do you want to make a new "
        "database? Your audio/video files will be automatically deleted!";
    static constexpr const char* kPhotoQuestion =
        "Wrong format of iPod's Photo Database. Do you want to make a new database? Your images "
        "will be automatically deleted!";

    // Send starts enabled and Connect disabled, so a test can tell whether the handler turned
    // Connect on afterwards. The log is cleared last, which keeps the calls made while opening out
    // of the counts.
    CQuillonDlg& OpenListed(LONG category, SHORT mode, SHORT services) {
        CQuillonDlg& d = Open();
        script().answers.category = category;
        d.m_nLibraryMode = mode;
        d.m_nServices = services;
        d.m_btnSend.EnableWindow(TRUE);
        d.m_btnConnect.EnableWindow(FALSE);
        script().log.clear();
        return d;
    }
    // The seven controls a send disables, in the order of the window's rules.
    static std::vector<CWnd*> Seven(CQuillonDlg& d) {
        return {&d.m_btnSend,  &d.m_btnConnect, &d.m_chkPlaylists,     &d.m_chkPhotoalbums,
                &d.m_chkTexts, &d.m_chkFolders, &d.m_chkQuickBluetooth};
    }
};

struct SendCase {
    LONG category;
    SHORT mode;
    SHORT services;
    LONG result;
    // Each IDOK leads to one rebuild and one more send, so modes has one entry more than there are
    // IDOK answers here.
    std::vector<int> answers;  // to the repair questions, in order
    std::vector<LONG> modes;   // of every SendFile
    bool sync;
    bool connectAfter;
};

TEST_F(SendTest, ModePromptSyncAndConnectFollowTheCategoryAndServices) {
    // Categories 6, 17, 18 and 20 send with the window's mode, the others with 1. Sync follows 17,
    // 18 and 20, even when the send failed with 24. In category 6 the repair question depends on
    // mode and result together: 279 asks in mode 6 but not in mode 8, and in mode 2 264 asks but
    // 267 does not. Connect ends enabled in the rows with services 17 and disabled in those with
    // 1.
    const SendCase cases[] = {
        {1, 2, 17, 0, {}, {1}, false, true},
        {1, 8, 1, 0, {}, {1}, false, false},
        {6, 8, 17, 279, {}, {8}, false, true},
        {6, 6, 17, 279, {IDOK}, {6, 6}, false, true},
        {6, 6, 17, 279, {IDCANCEL}, {6}, false, true},
        {6, 2, 1, 264, {IDOK, IDOK}, {2, 2, 2}, false, false},
        {6, 2, 17, 267, {}, {2}, false, true},
        {18, 4, 1, 24, {}, {4}, true, false},
        {17, 2, 17, 0, {}, {2}, true, true},
        {20, 8, 1, 0, {}, {8}, true, false},
        {21, 8, 1, 0, {}, {1}, false, false},
        {65535, 2, 17, 0, {}, {1}, false, true},
    };
    for (const auto& c : cases) {
        CQuillonDlg& d = OpenListed(c.category, c.mode, c.services);
        const std::string path = (dir.path() / "to send 😀.jpg").string();
        script().operations["SendFile"] = {{{3, 18, 0.0}, {3, 19, 50.0}}, c.result};
        // The repair keeps failing while the tester keeps agreeing.
        script().operations["RecreateDatabase"] = {{{20}}};
        int repairs = 0;
        // The rebuild for the last IDOK sets the send result to 0, which ends the loop. For 264
        // with two IDOK answers: send fails, rebuild, send fails, rebuild and result 0, third send
        // succeeds. With no answers the count cannot equal zero after the increment, so back() is
        // not called on an empty vector.
        script().operations["RecreateDatabase"].actions[0] = [&] {
            if (++repairs == static_cast<int>(c.answers.size()) && c.answers.back() == IDOK)
                script().operations["SendFile"].result = 0;
        };
        // Expectations inside an action that does not run would pass unnoticed; this flag proves
        // that they were reached.
        bool checkedDuring = false;
        // Runs at the second message, while the handler is still waiting, because the disabled
        // controls are visible only then.
        script().operations["SendFile"].actions[1] = [&] {
            for (CWnd* control : Seven(d))
                EXPECT_FALSE(control->IsWindowEnabled()) << "category " << c.category;
            EXPECT_TRUE(d.m_btnCancel.IsWindowEnabled());
            EXPECT_FALSE(d.m_bTrackConnection);
            EXPECT_EQ(d.m_nPendingOp, 2);
            EXPECT_EQ(d.m_editFilePath.GetWindowText(), path);
            checkedDuring = true;
        };
        backend.ExpectFileDialog(path);
        if (c.result != 0) backend.ExpectBox(ErrorText(c.result));
        // The boxes must be scripted in the order they appear: error, question, error, question.
        // No error follows the last question, since the next send succeeds or, after IDCANCEL,
        // there is none.
        for (size_t i = 0; i < c.answers.size(); ++i) {
            backend.ExpectBox(c.result == 279 ? kPhotoQuestion : kMediaQuestion, c.answers[i]);
            if (i + 1 < c.answers.size()) backend.ExpectBox(ErrorText(c.result));
        }
        ASSERT_TRUE(Click(IDC_SEND));
        EXPECT_TRUE(checkedDuring);

        std::vector<std::string> sends;
        for (LONG mode : c.modes)
            sends.push_back("SendFile(" + path + ", to send 😀.jpg, 255, " + std::to_string(mode) +
                            ")");
        // The count rules out extra sends, which the ordered search below would skip over; the
        // search in turn checks the arguments.
        EXPECT_EQ(Count("SendFile"), c.modes.size()) << "category " << c.category;
        EXPECT_TRUE(CalledInOrder(sends)) << "category " << c.category;
        EXPECT_EQ(Count("RecreateDatabase"),
                  static_cast<size_t>(std::count(c.answers.begin(), c.answers.end(), IDOK)));
        // COM's true value is -1, hence the text in the log.
        EXPECT_EQ(Count("SetOption(iTunesSync, VT_BOOL -1)"), c.sync ? 1u : 0u);
        if (c.sync) {
            const auto calls = script().Calls();
            EXPECT_EQ(calls.back(), "SetOption(iTunesSync, VT_BOOL -1)") << "after the wait";
        }
        EXPECT_EQ(Count("IsConnected"), 0u) << "no wait of a send checks the connection";
        // The category is read once and kept, also when a repair repeats the send.
        EXPECT_EQ(Count("GetCategory"), 1u);
        // Connect is left out because its final state depends on the services and is compared
        // separately below.
        for (CWnd* control : Seven(d))
            if (control != &d.m_btnConnect) {
                EXPECT_TRUE(control->IsWindowEnabled());
            }
        EXPECT_EQ(d.m_btnConnect.IsWindowEnabled(), c.connectAfter)
            << "category " << c.category << ", services " << c.services;
        EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
        EXPECT_TRUE(d.m_bTrackConnection);
        EXPECT_EQ(d.m_nPendingOp, 0);
        EXPECT_EQ(d.m_editFilePath.GetWindowText(), path);
        dlg.reset();
    }
    // The dialogs of all cases are still recorded here, and the look of the first stands for them.
    const auto& shown = backend.FileDialogs().front();
    EXPECT_TRUE(shown.open);
    EXPECT_EQ(shown.title, "Open file to send on mobile device");
    EXPECT_EQ(shown.flags, 8392712u);
}

TEST_F(SendTest, ACancelledDialogChangesNothing) {
    // Services 17 would enable Connect after a send, so a disabled Connect shows that the handler
    // left before its closing steps.
    CQuillonDlg& d = OpenListed(1, 2, 17);
    backend.ExpectFileDialog(std::nullopt);
    ASSERT_TRUE(Click(IDC_SEND));
    EXPECT_TRUE(script().Calls().empty());
    EXPECT_TRUE(d.m_btnSend.IsWindowEnabled());
    EXPECT_FALSE(d.m_btnConnect.IsWindowEnabled());
    EXPECT_EQ(d.m_nPendingOp, 0);
}

TEST_F(SendTest, CancelDuringTheSendCancelsTheTransferAndTheHandlerFinishes) {
    CQuillonDlg& d = OpenListed(6, 6, 17);
    script().operations["SendFile"] = {{{3, 19, 1.0}, {3, 19, 2.0}}, 279};
    // Posted before the click on Send, yet handled only once the send's wait pumps messages, so
    // the cancel lands in the middle of the transfer.
    PostClick(IDC_CANCEL_OP);
    backend.ExpectFileDialog((dir.path() / "x").string());
    backend.ExpectBox(ErrorText(279));
    // Cancelling does not skip the result: 279 is still read and reported, and the repair is still
    // offered. Declining it ends the handler without a second send.
    backend.ExpectBox(kPhotoQuestion, IDCANCEL);
    ASSERT_TRUE(Click(IDC_SEND));
    EXPECT_TRUE(CalledInOrder({"SendFile(" + (dir.path() / "x").string() + ", x, 255, 6)",
                               "CancelTransfer", "GetErrorCode"}));
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_TRUE(d.m_btnSend.IsWindowEnabled());
}
}  // namespace

namespace {
TEST_F(SendTest, ACategoryNotDeliveredSendsWithModeOne) {
    CQuillonDlg& d = OpenListed(6, 2, 17);
    script().untouched.insert("GetCategory");  // the preset 65535 stays
    // With category 6 delivered, mode 2 and 264 would bring up the media question. Only the error
    // box is scripted, so the preset must suppress both the window's mode and the repair.
    script().operations["SendFile"] = {{{3}}, 264};
    backend.ExpectFileDialog((dir.path() / "s").string());
    backend.ExpectBox(ErrorText(264));
    ASSERT_TRUE(Click(IDC_SEND));
    EXPECT_TRUE(CalledInOrder({"SendFile(" + (dir.path() / "s").string() + ", s, 255, 1)"}));
    EXPECT_EQ(Count("GetErrorCode"), 1u) << "no repair prompt: only the wait reads the result";
    EXPECT_EQ(d.m_nPendingOp, 0);
}
}  // namespace

// Whole-file copies to and from the device.
#include <optional>

#include "tests/transfer/TransferFixture.h"

namespace {
// Checks the copies that the component carries out as a whole, in both directions, along with the
// dialogs, questions and name cleaning that come before them. WatchCopy hooks into the wait of
// TransferFile and stores the window's state in a During, so a test can compare the state in
// mid-copy with the state after the click. Some tests also run the block read or block write
// button, because both kinds of transfer share the same rules for dialogs and names.
class CopyTest : public TransferFixture {
  protected:
    // Records the window's state at the copy's first poll.
    struct During {
        // The defaults differ from what a running copy shows, so a hook that never ran fails the
        // checks.
        bool cancelEnabled = false;
        LONG pendingOp = -1;
        std::string filePath;
    };
    // Has to be called before the click, and `during` has to outlive it, because the action keeps
    // a reference.
    void WatchCopy(During& during) {
        script().operations["TransferFile"] = {{{12, 19, 10.0}, {12, 19, 90.0}}};
        script().operations["TransferFile"].actions[0] = [this, &during] {
            during = {dlg->m_btnCancel.IsWindowEnabled() != FALSE, dlg->m_nPendingOp,
                      dlg->m_editFilePath.GetWindowText()};
        };
    }
};

TEST_F(CopyTest, ToTheDevicePassesThePathAndItsLastElementAndRefreshes) {
    const std::vector<std::string> names = {"plain.txt", "with spaces.bin", "Grüße 😀 ü.mp3"};
    for (const auto& fileName : names) {
        CQuillonDlg& d = OpenConnected();
        // Nothing is created at this path. The handler passes it on as text, and the last element
        // becomes the name on the device.
        const std::string path = (dir.path() / "a folder" / fileName).string();
        During during;
        WatchCopy(during);
        backend.ExpectFileDialog(path);
        ASSERT_TRUE(Click(IDC_COPY_TO));
        EXPECT_TRUE(CalledInOrder({"TransferFile(" + path + ", " + fileName + ", 1, 255)",
                                   "GetManufacturer", "GetMemoryCount"}));
        EXPECT_TRUE(during.cancelEnabled);
        EXPECT_EQ(during.pendingOp, 2);
        EXPECT_EQ(during.filePath, path);
        EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
        EXPECT_EQ(d.m_nPendingOp, 0);
        EXPECT_EQ(d.m_editFilePath.GetWindowText(), path) << "the path stays shown";
        dlg.reset();
    }
    // The first dialog of the three; the checks below do not depend on the file name.
    const auto& shown = backend.FileDialogs().front();
    EXPECT_TRUE(shown.open);
    EXPECT_EQ(shown.title, "Open file to send on mobile device");
    EXPECT_EQ(shown.flags, 8392712u);
    EXPECT_EQ(shown.filter, "");
    EXPECT_EQ(shown.initialFileName, "");
}

TEST_F(CopyTest, ACancelledOpenDialogChangesNothing) {
    for (int id : {IDC_COPY_TO, IDC_WRITE_FILE}) {
        CQuillonDlg& d = OpenConnected();
        // A known text in the field shows whether a cancelled dialog overwrites the path.
        d.m_editFilePath.SetWindowText("before");
        backend.ExpectFileDialog(std::nullopt);
        ASSERT_TRUE(Click(id));
        EXPECT_TRUE(script().Calls().empty()) << "control " << id;
        EXPECT_EQ(d.m_editFilePath.GetWindowText(), "before");
        EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
        dlg.reset();
    }
}

TEST_F(CopyTest, AFailedOrCancelledCopyToTheDeviceStillRefreshes) {
    CQuillonDlg& d = OpenConnected();
    script().operations["TransferFile"] = {{{12, 18, 1.0}, {12, 18, 2.0}, {12, 18, 3.0}}, 24};
    // Posted before the copy starts, so the click is handled inside the copy's wait, after
    // TransferFile and before its result is read. The three steps below the button's click give it
    // time.
    PostClick(IDC_CANCEL_OP);
    backend.ExpectFileDialog((dir.path() / "f").string());
    backend.ExpectBox("Error: Data transfer to/from mobile device failed.");
    ASSERT_TRUE(Click(IDC_COPY_TO));
    EXPECT_TRUE(CalledInOrder({"TransferFile(" + (dir.path() / "f").string() + ", f, 1, 255)",
                               "CancelTransfer", "GetErrorCode", "GetMemoryCount"}));
    EXPECT_EQ(d.m_nPendingOp, 0);
    // The block transfers clear this flag when they end; here it stays set, which is why they must
    // not trust a value left over from before.
    EXPECT_TRUE(d.m_bCancelled) << "a whole-file copy leaves the flag as Cancel set it";
}

TEST_F(CopyTest, CancelIsOffWhileTheListIsFilledAfterACopyToTheDevice) {
    CQuillonDlg& d = OpenConnected();
    script().operations["TransferFile"] = {{{12, 19, 10.0}}};
    // Empty means the list was never filled, which a plain false could not tell apart from a
    // disabled button.
    std::optional<bool> cancelDuringRefill;
    script().operations["FirstItem"] = {{{8, 0, 0.0}}};
    script().operations["FirstItem"].actions[0] = [&] {
        cancelDuringRefill = d.m_btnCancel.IsWindowEnabled() != FALSE;
    };
    backend.ExpectFileDialog((dir.path() / "f").string());
    ASSERT_TRUE(Click(IDC_COPY_TO));
    ASSERT_TRUE(cancelDuringRefill.has_value()) << "the list was filled";
    EXPECT_FALSE(*cancelDuringRefill) << "nothing is left to cancel";
}

TEST_F(CopyTest, CopyFromAndReadPassTheCleanedNameToTheComponent) {
    const std::pair<int, std::string> cases[] = {
        {IDC_COPY_FROM, "TransferFile(_a_b_c.txt, "},
        {IDC_READ_FILE, "OpenFile(_a_b_c.txt, 2, 0)"},
    };
    for (const auto& [button, call] : cases) {
        OpenConnected();
        script().answers.fileState = 2;
        // The leading space, the colon and the asterisk each become an underscore, which gives
        // "_a_b_c.txt".
        Mark(AddItem(" a:b*c.txt"));
        backend.ExpectFileDialog(Local("local name.txt").string());
        ASSERT_TRUE(Click(button));
        EXPECT_EQ(Count(call), 1u) << call;
        // The raw name must not reach the component in either call.
        EXPECT_EQ(Count("TransferFile( a:b*c.txt") + Count("OpenFile( a:b*c.txt"), 0u);
        dlg.reset();
        // Clears the path so that a later case meets no replace question, for which no answer is
        // queued.
        std::filesystem::remove(Local("local name.txt"));
    }
}

TEST_F(CopyTest, FromTheDeviceSetsTheRowRightBeforeCopyingTheCleanedName) {
    CQuillonDlg& d = OpenConnected();
    AddItem("first");
    AddItem("second");
    // Rows count from 0, so the third item is row 2, the value expected in SetOption below.
    Mark(AddItem(" a:b*c.txt"));
    const std::string path = (dir.path() / "chosen by 😀 tester.txt").string();
    During during;
    WatchCopy(during);
    backend.ExpectFileDialog(path);
    ASSERT_TRUE(Click(IDC_COPY_FROM));
    const auto calls = script().Calls();
    const auto option = std::find(calls.begin(), calls.end(), "SetOption(itemNum, VT_I4 2)");
    ASSERT_NE(option, calls.end());
    // Guards the access to the following call. The copy must come directly after the option, with
    // no other call between them.
    ASSERT_NE(option + 1, calls.end());
    EXPECT_EQ(*(option + 1), "TransferFile(_a_b_c.txt, " + path + ", 2, 255)");
    EXPECT_EQ(Count("TransferFile"), 1u);
    EXPECT_TRUE(during.cancelEnabled);
    EXPECT_EQ(during.pendingOp, 2);
    EXPECT_EQ(during.filePath, path);
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_EQ(Count("GetMemoryCount"), 0u) << "no list is refreshed";

    const auto& shown = backend.FileDialogs().back();
    EXPECT_FALSE(shown.open);
    EXPECT_EQ(shown.title, "Open folder to save file");
    EXPECT_EQ(shown.flags, 2056u);
    EXPECT_EQ(shown.filter, "All files (*.*)|*.*|");
    // The save dialog already suggests the cleaned name, not the one shown in the list.
    EXPECT_EQ(shown.initialFileName, "_a_b_c.txt");
    EXPECT_TRUE(BoxTexts().empty()) << "nothing existed there: no question";
}

TEST_F(CopyTest, AnExistingPathIsReplacedOnlyAfterOk) {
    std::filesystem::create_directory(Local("folder"));
    WriteBytes(Local("file"), {1, 2, 3});
    struct Case {
        std::string name;
        int answer;
    };
    script().answers.fileState = 2;  // a read finds the device file at its end
    // The refusals come first, and OK is given only for the plain file. The folder shows that any
    // existing path leads to the question.
    for (const Case& c : {Case{"file", IDCANCEL}, Case{"folder", IDCANCEL}, Case{"file", IDOK}}) {
        for (int id : {IDC_COPY_FROM, IDC_READ_FILE}) {
            OpenConnected();
            Mark(AddItem("item"));
            backend.ExpectFileDialog(Local(c.name).string());
            backend.ExpectBox("This file already exists. Replace this file?", c.answer);
            ASSERT_TRUE(Click(id));
            EXPECT_EQ(backend.Boxes().back().type, UINT{MB_OKCANCEL | MB_ICONQUESTION});
            const bool goesOn = c.answer == IDOK;
            // After a refusal not even the row is set, so the component is left untouched. After
            // OK exactly one of the two calls counted below is made, depending on the button.
            EXPECT_EQ(Count("SetOption(itemNum"), goesOn ? 1u : 0u) << c.name << " " << id;
            EXPECT_EQ(Count("TransferFile") + Count("OpenFile"), goesOn ? 1u : 0u);
            EXPECT_FALSE(dlg->m_btnCancel.IsWindowEnabled());
            dlg.reset();
        }
    }
}
}  // namespace

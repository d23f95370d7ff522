/*
 * Creates, renames and deletes items through the dialog's buttons and checks the calls the fake
 * device logs, the message boxes, and the path, depth and rows afterwards. The handlers take the
 * name from the edit and the row from the list's selection mark, ask for whatever is missing
 * before they send the operation, and list the level again after it, failed or not. Tests that
 * count FirstItem clear the log first, because connecting already lists the root.
 */
#include "component/CodeTexts.h"
#include "tests/browser/BrowserFixture.h"

namespace {
using ItemEditingTest = BrowserFixture;

TEST_F(ItemEditingTest, CreatingWithoutANamePromptsByCategoryAndMode) {
    struct Case {
        LONG category;
        SHORT mode;
        const char* text;
    };
    // The special words need category 6 together with exactly mode 2 or mode 4. Mode 6 falls back
    // to the folder text, and so does category 1 even in mode 2.
    const Case cases[] = {
        {6, 2, "Please, enter the new playlist's name."},
        {6, 4, "Please, enter the new photoalbum's name."},
        {6, 1, "Please, enter the new folder's name."},
        {6, 6, "Please, enter the new folder's name."},
        {6, 8, "Please, enter the new folder's name."},
        {1, 2, "Please, enter the new folder's name."},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = Connected({u"Dev", 4, c.category, 16, 10}, {{"/", {File(u"f")}}}, c.mode);
        d.m_btnCreate.EnableWindow(TRUE);
        script().log.clear();
        backend.ExpectBox(c.text);
        ASSERT_TRUE(Click(IDC_CREATE));
        EXPECT_EQ(backend.Boxes().back().type, MB_OK | MB_ICONEXCLAMATION);
        // GetCategory is asked to choose the wording; with no name, nothing that changes the
        // device is sent.
        EXPECT_EQ(script().Calls(), std::vector<std::string>{"GetCategory"});
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << c.category << " mode " << c.mode;
    }
}

TEST_F(ItemEditingTest, ANewFolderIsEnteredOnlyOverBluetoothAndInfrared) {
    struct Case {
        LONG connection;
        const char* path;
        LONG depth;
    };
    const Case cases[] = {
        {1, "//Root/New/", 1}, {2, "//Root/New/", 1}, {4, "//Root/", 0}, {8, "//Root/", 0}};
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", {File(u"f")}}}, c.connection);
        d.m_editItemName.SetWindowText("New");
        // The wrong text shows that the path is rebuilt even when the folder is not entered:
        // connections 4 and 8 must still end at //Root/.
        d.m_editPath.SetWindowText("stale");
        script().log.clear();
        ASSERT_TRUE(Click(IDC_CREATE));
        EXPECT_EQ(Count("CreateFolder(New)"), 1);
        EXPECT_EQ(d.m_editPath.GetWindowText(), c.path) << c.connection;
        EXPECT_EQ(d.m_nDepth, c.depth) << c.connection;
        EXPECT_EQ(Count("FirstItem"), 1) << c.connection;
        dlg.reset();
    }
}

TEST_F(ItemEditingTest, TheNewFolderEnteredIsTheNameSentNotTheEditAfterTheWait) {
    CQuillonDlg& d = ConnectedPhone({{"/", {File(u"f")}}}, 1);
    d.m_editItemName.SetWindowText("Sent");
    script().operations["CreateFolder"] = {{{10, 0, 0.0}}};
    script().operations["CreateFolder"].actions[0] = [&] {
        // The post runs during the wait, after the handler has read the name, so the edit and the
        // name sent differ by the time the folder is entered.
        backend.Post([&] { d.m_editItemName.SetWindowText("Typed meanwhile"); });
    };
    ASSERT_TRUE(Click(IDC_CREATE));
    EXPECT_EQ(Count("CreateFolder(Sent)"), 1);
    EXPECT_EQ(d.m_editItemName.GetWindowText(), "Typed meanwhile");
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Sent/");
    EXPECT_EQ(d.m_arrPath.back(), u"Sent");
}

TEST_F(ItemEditingTest, ARefusedNameIsReportedAndTheListRefilled) {
    CQuillonDlg& d = ConnectedPhone({{"/", {File(u"f")}}}, 1);
    // The operation ends with result 64, which gets its own message. Connection 1 would enter a
    // folder that was created, so the unchanged path and depth come from the refusal.
    script().operations["CreateFolder"] = {{{10, 0, 0.0}}, 64};
    d.m_editItemName.SetWindowText("a/b");
    backend.ExpectBox("Error: New folder name is not correct.");
    script().log.clear();
    ASSERT_TRUE(Click(IDC_CREATE));
    EXPECT_EQ(Count("CreateFolder(a/b)"), 1) << "sent as typed";
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/");
    EXPECT_EQ(d.m_nDepth, 0);
    EXPECT_EQ(Count("FirstItem"), 1);
    EXPECT_EQ(Names(), std::vector<std::string>{"f"});
}

TEST_F(ItemEditingTest, NamesAreCutAt254BytesOnACharacterBoundary) {
    struct Case {
        std::string typed;
        std::string sent;
    };
    // The limit counts UTF-8 bytes. After 253 letters the three-byte character would end at byte
    // 256, so it goes as a whole and 253 bytes are sent; after 251 letters it ends exactly at 254
    // and only the z is lost. Blanks and dots at the ends are kept.
    const Case cases[] = {
        {std::string(300, 'n'), std::string(254, 'n')},
        {std::string(254, 'n'), std::string(254, 'n')},
        {std::string(253, 'n') + "\xE2\x82\xAC", std::string(253, 'n')},
        {std::string(251, 'n') + "\xE2\x82\xAC" + "z", std::string(251, 'n') + "\xE2\x82\xAC"},
        {" spaced. ", " spaced. "},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", {File(u"f")}}}, 1);
        d.m_editItemName.SetWindowText(c.typed);
        ASSERT_TRUE(Click(IDC_CREATE));
        EXPECT_EQ(Count("CreateFolder(" + c.sent + ")"), 1) << c.typed.size();
        EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/" + c.sent + "/");
        // Over Bluetooth the new folder has been entered, so the dialog has to go back to the root
        // for the file in row 0.
        ASSERT_TRUE(Click(IDC_ROOT));
        Select(0);
        EXPECT_FALSE(Click(IDC_RENAME)) << "renaming is off over Bluetooth";
        // Enabled by hand to reach the handler, which has to cut the name just as creating does.
        d.m_btnRename.EnableWindow(TRUE);
        ASSERT_TRUE(Click(IDC_RENAME));
        EXPECT_EQ(Count("RenameItem(0, " + c.sent + ")"), 1) << c.typed.size();
        EXPECT_EQ(d.m_editItemName.GetWindowText(), c.typed) << "the edit keeps the name";
        dlg.reset();
    }
}

TEST_F(ItemEditingTest, CreatingTwiceSendsTheSameNameTwice) {
    CQuillonDlg& d = ConnectedPhone({{"/", {File(u"f")}}});
    d.m_editItemName.SetWindowText("Twice");
    ASSERT_TRUE(Click(IDC_CREATE));
    ASSERT_TRUE(Click(IDC_CREATE));
    EXPECT_EQ(Count("CreateFolder(Twice)"), 2);
    EXPECT_EQ(d.m_editItemName.GetWindowText(), "Twice");
}

TEST_F(ItemEditingTest, RenameAndDeleteNeedAMarkedRow) {
    struct Case {
        int button;
        std::string typed;
        const char* text;
    };
    // The last case has neither a row nor a name and gets the row message, so the row is checked
    // first.
    const Case cases[] = {
        {IDC_RENAME, "name", "Please, select the item."},
        {IDC_DELETE, "name", "Please, select the item."},
        {IDC_RENAME, "", "Please, select the item."},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", {}}});
        // An empty level disables both buttons, so they are enabled by hand to reach the check
        // inside the handler.
        d.m_btnRename.EnableWindow(TRUE);
        d.m_btnDelete.EnableWindow(TRUE);
        d.m_editItemName.SetWindowText(c.typed);
        script().log.clear();
        backend.ExpectBox(c.text);
        ASSERT_TRUE(Click(c.button));
        EXPECT_EQ(backend.Boxes().back().type, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_TRUE(script().Calls().empty()) << c.button;
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << c.button;
    }
}

TEST_F(ItemEditingTest, RenameWithAnEmptyNamePrompts) {
    CQuillonDlg& d = ConnectedPhone({{"/", {File(u"f")}}});
    Select(0);
    d.m_editItemName.SetWindowText("");
    script().log.clear();
    backend.ExpectBox("Please, enter the item's new name.");
    ASSERT_TRUE(Click(IDC_RENAME));
    EXPECT_TRUE(script().Calls().empty());
}

TEST_F(ItemEditingTest, DeleteSendsTheMarkedRowAndListsWhatRemains) {
    CQuillonDlg& d = ConnectedPhone({{"/", {File(u"a"), File(u"b"), File(u"c")}}});
    // The hook plays the device: it takes b out of the level before the dialog lists it again.
    script().onCall = [](const std::string& call) {
        if (call == "DeleteItem(1)") {
            auto& items = fake::TheScript().levels["/"];
            items.erase(items.begin() + 1);
        }
    };
    Select(1);
    script().log.clear();
    ASSERT_TRUE(Click(IDC_DELETE));
    ASSERT_FALSE(script().Calls().empty());
    EXPECT_EQ(script().Calls().front(), "DeleteItem(1)") << "no question first";
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
    // The refill moves the mark from the deleted row back to row 0.
    EXPECT_EQ(d.m_listItems.GetSelectionMark(), 0);
}

TEST_F(ItemEditingTest, AFailedRenameOrDeleteStillRefillsTheList) {
    for (const int button : {IDC_RENAME, IDC_DELETE}) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", {File(u"a")}}});
        script().operations[button == IDC_RENAME ? "RenameItem" : "DeleteItem"] = {{{10, 0, 0.0}},
                                                                                   1};
        // No row is selected here because a filled list already marks row 0.
        d.m_editItemName.SetWindowText("b");
        backend.ExpectBox(ErrorText(1));
        script().log.clear();
        ASSERT_TRUE(Click(button));
        EXPECT_EQ(Count("FirstItem"), 1) << button;
        EXPECT_EQ(Count("GetManufacturer"), 1) << button;
        EXPECT_EQ(Names(), std::vector<std::string>{"a"});
        dlg.reset();
    }
}
}  // namespace

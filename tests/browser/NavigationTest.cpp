/*
 * Walks the dialog through a scripted device's folder tree and checks that the path text,
 * m_nDepth, m_arrPath, the item list and the permission to write stay in agreement. Buttons, a
 * double click or Enter start a move on the component; when it ends with 0 the position changes,
 * and otherwise it must stay. Several cases make the component fail, refuse the call or never
 * finish, some of them while a copy is running. Tests that loop call fake::Reset before connecting
 * and dlg.reset at the end, because the script is shared between cases.
 */
#include "component/CodeTexts.h"
#include "tests/browser/BrowserFixture.h"

namespace {
using NavigationTest = BrowserFixture;

// Each level maps its path to its rows in list order. The tests select by row number: Music is row
// 1 of the root and Rock is row 0 of Music.
const Levels kTree = {
    {"/", {File(u"readme"), Folder(u"Music")}},
    {"/Music", {Folder(u"Rock"), File(u"a.mp3")}},
    {"/Music/Rock", {File(u"song.mp3")}},
};

TEST_F(NavigationTest, ThePathFollowsRootDownDownUp) {
    CQuillonDlg& d = ConnectedPhone(kTree);
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/");
    EXPECT_EQ(d.m_nDepth, 0);
    EXPECT_FALSE(Enabled(IDC_UP));
    // The row number becomes the argument of GoDown, so entering Music is logged as GoDown(1) and
    // entering Rock as GoDown(0).
    Select(1);
    ASSERT_TRUE(Click(IDC_DOWN));
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Music/");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Rock", "a.mp3"}));
    EXPECT_TRUE(Enabled(IDC_UP));
    Select(0);
    ASSERT_TRUE(Click(IDC_DOWN));
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Music/Rock/");
    EXPECT_EQ(d.m_nDepth, 2);
    // The first element carries the root's slashes and the later ones are bare names, so the array
    // holds one element more than the depth.
    EXPECT_EQ(d.m_arrPath, (std::vector<std::u16string>{u"//Root/", u"Music", u"Rock"}));
    EXPECT_EQ(Names(), std::vector<std::string>{"song.mp3"});
    ASSERT_TRUE(Click(IDC_UP));
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Music/");
    EXPECT_EQ(d.m_nDepth, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Rock", "a.mp3"}));
    Select(0);
    ASSERT_TRUE(Click(IDC_DOWN));
    // Leaves from depth 2 in one step. The count of GoUp below stays at 1, which shows that the
    // root is not reached by repeated upward moves.
    ASSERT_TRUE(Click(IDC_ROOT));
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/");
    EXPECT_EQ(d.m_nDepth, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"readme", "Music"}));
    EXPECT_EQ(Count("GoDown(1)"), 1);
    EXPECT_EQ(Count("GoDown(0)"), 2);
    EXPECT_EQ(Count("GoUp"), 1);
}

TEST_F(NavigationTest, DoubleClickAndEnterGoDownOnce) {
    CQuillonDlg& d = ConnectedPhone(kTree);
    ASSERT_TRUE(backend.DoubleClickRow(d, IDC_ITEM_LIST, 1));
    EXPECT_EQ(Count("GoDown(1)"), 1);
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Music/");
    Select(0);
    // Enter in the list arrives as a notification from the control, so the test builds that event
    // itself and expects the same single GoDown as for a double click.
    ui::Event enter;
    enter.message = WM_NOTIFY;
    enter.code = NM_RETURN;
    enter.id = IDC_ITEM_LIST;
    EXPECT_EQ(d.Send(enter), 0);
    EXPECT_EQ(Count("GoDown(0)"), 1);
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Music/Rock/");
}

TEST_F(NavigationTest, LeavesAreNeverEntered) {
    // Types 1, 3, 4, 5 and 6 are missing here because other tests enter them.
    for (const SHORT type : {2, 7, 8, 9, 10, 11, 12, 13, 14, 17}) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", {Folder(u"f"), OfType(type, u"leaf")}}});
        Select(1);
        // With the button enabled, the click gets as far as the handler, which then has to reject
        // the row by its type.
        d.m_btnDown.EnableWindow(TRUE);  // as an earlier selection may have left it
        script().log.clear();
        ASSERT_TRUE(Click(IDC_DOWN));
        ASSERT_TRUE(backend.DoubleClickRow(d, IDC_ITEM_LIST, 1));
        EXPECT_EQ(Count("GoDown(1)"), 0) << type;
        EXPECT_EQ(Count("FirstItem"), 0) << type << ": the list is not refilled";
        EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/") << type;
        dlg.reset();
    }
}

TEST_F(NavigationTest, WithoutAMarkedRowGoDownPromptsByCategoryAndMode) {
    struct Case {
        LONG category;
        SHORT mode;
        const char* text;
    };
    // Only category 6 with exactly mode 2 or 4 gets a prompt of its own. A combination such as 6,
    // which is 2 | 4, falls back to the directory text, and so does category 1 even in mode 2 or
    // 4.
    const Case cases[] = {
        {6, 2, "Please, select the playlist."},  {6, 4, "Please, select the photoalbum."},
        {6, 6, "Please, select the directory."}, {6, 1, "Please, select the directory."},
        {6, 8, "Please, select the directory."}, {1, 2, "Please, select the directory."},
        {1, 4, "Please, select the directory."},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = Connected({u"Dev", 4, c.category, 16, 10}, {{"/", {}}}, c.mode);
        // The root level is empty, so no row can be marked and the handler has to take the
        // prompting branch.
        ASSERT_EQ(d.m_listItems.GetSelectionMark(), -1);
        script().log.clear();
        backend.ExpectBox(c.text);
        ASSERT_TRUE(Click(IDC_DOWN));
        EXPECT_EQ(backend.Boxes().back().type, MB_OK | MB_ICONEXCLAMATION);
        // The category is asked for to choose the text, and no GoDown follows the prompt.
        EXPECT_EQ(script().Calls(), std::vector<std::string>{"GetCategory"});
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << c.category << " mode " << c.mode;
    }
}

TEST_F(NavigationTest, AFailedOrAbandonedMoveKeepsThePathAndRefillsTheList) {
    struct Case {
        int button;
        fake::Operation operation;
        const char* box;
    };
    // The first three operations end with result 1, and a null box stands for the error text of
    // that result. The last two are given up while waiting and show the busy message, although
    // their result field is 0.
    const Case cases[] = {
        {IDC_DOWN, {{{8, 0, 0.0}}, 1}, nullptr},
        {IDC_UP, {{{8, 0, 0.0}}, 1}, nullptr},
        {IDC_ROOT, {{{8, 0, 0.0}}, 1}, nullptr},
        {IDC_DOWN, {{{8, 0, 5.0}}, 0, true}, "MobileDevice component is busy. Operation failed."},
        {IDC_UP, {{{8, 0, 5.0}}, 0, true}, "MobileDevice component is busy. Operation failed."},
    };
    const std::map<int, std::string> operations = {
        {IDC_DOWN, "GoDown"}, {IDC_UP, "GoUp"}, {IDC_ROOT, "GoToRoot"}};
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone(kTree);
        // Goes one level down first, so that each of the three buttons has a position it could
        // wrongly change.
        Select(1);
        ASSERT_TRUE(Click(IDC_DOWN));
        ASSERT_EQ(d.m_editPath.GetWindowText(), "//Root/Music/");
        // Entering an ordinary folder allows writing, so the flag is turned off by hand. A failed
        // move that worked it out again would turn it back on and be noticed.
        d.m_bCanWriteHere = false;
        script().operations[operations.at(c.button)] = c.operation;
        backend.ExpectBox(c.box ? c.box : ErrorText(1));
        // Cleared after the first GoDown, so the counts below cover just the failed move and the
        // refill that follows it.
        script().log.clear();
        ASSERT_TRUE(Click(c.button));
        EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Music/") << c.button;
        EXPECT_EQ(d.m_nDepth, 1) << c.button;
        EXPECT_FALSE(d.m_bCanWriteHere) << c.button;
        EXPECT_EQ(Count("FirstItem"), 1) << c.button << ": listed all the same";
        EXPECT_EQ(Count("GetManufacturer"), 1) << c.button;
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << c.button;
    }
}

// Where a move or a creation that did not end with 0 must leave the window:
// at //Root/Music/Smart/, inside a SMART PLAYLIST, where writing is off.
TEST_F(NavigationTest, OnlyAMoveOrCreationEndingWithZeroChangesThePosition) {
    // kBusy means the call itself is refused, while kGivenUp means it started but its wait was
    // abandoned. The difference shows in the list, which is refilled after the second and not
    // after the first.
    enum Outcome { kDone, kError, kBusy, kGivenUp };
    struct Case {
        int button;
        Outcome outcome;
        const char* path;
        LONG depth;
        bool write;
    };
    const char* kStay = "//Root/Music/Smart/";
    const Case cases[] = {
        {IDC_ROOT, kDone, "//Root/", 0, true},
        {IDC_UP, kDone, "//Root/Music/", 1, true},
        {IDC_DOWN, kDone, "//Root/Music/Smart/Inner/", 3, true},
        // A new folder is entered over Bluetooth; writing stays as it was.
        {IDC_CREATE, kDone, "//Root/Music/Smart/New/", 3, false},
    };
    // Four successful cases and three failures for each of four buttons make 16 cases. Each
    // failure expects the starting position: the same path, depth 2 and writing off.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const int button : {IDC_ROOT, IDC_UP, IDC_DOWN, IDC_CREATE})
        for (const Outcome outcome : {kError, kBusy, kGivenUp})
            all.push_back({button, outcome, kStay, 2, false});
    const std::map<int, std::string> operations = {{IDC_DOWN, "GoDown"},
                                                   {IDC_UP, "GoUp"},
                                                   {IDC_ROOT, "GoToRoot"},
                                                   {IDC_CREATE, "CreateFolder"}};
    for (const Case& c : all) {
        fake::Reset();
        // Smart has type 6, so entering it turns writing off, and the two clicks below stop at
        // depth 2. Its child Inner is an ordinary folder, which lets a successful Go Down turn
        // writing on again.
        CQuillonDlg& d = ConnectedPhone({{"/", {Folder(u"Music")}},
                                         {"/Music", {OfType(6, u"Smart")}},
                                         {"/Music/Smart", {Folder(u"Inner")}},
                                         {"/Music/Smart/Inner", {File(u"x")}}},
                                        1);
        ASSERT_TRUE(Click(IDC_DOWN));
        ASSERT_TRUE(Click(IDC_DOWN));
        ASSERT_EQ(d.m_editPath.GetWindowText(), kStay);
        ASSERT_FALSE(d.m_bCanWriteHere);
        // Only the create button needs this name, and it becomes the last path element when the
        // creation succeeds.
        d.m_editItemName.SetWindowText("New");
        const std::string& operation = operations.at(c.button);
        switch (c.outcome) {
            case kDone:
                script().operations[operation] = {{{8, 0, 0.0}}, 0};
                break;
            case kError:
                script().operations[operation] = {{{8, 0, 0.0}}, 2};
                backend.ExpectBox(ErrorText(2));
                break;
            case kBusy:
                // Refusal is set by operation name and leaves no result to script, since the call
                // does not begin.
                script().refused.insert(operation);
                backend.ExpectBox("Error: Component is busy.");
                break;
            case kGivenUp:
                // The last wait ended with 0, and a given-up wait leaves that.
                script().operations[operation] = {{{8, 0, 5.0}}, 0, true};
                backend.ExpectBox("MobileDevice component is busy. Operation failed.");
                break;
        }
        script().log.clear();
        ASSERT_TRUE(Click(c.button));
        const std::string where = operation + " outcome " + std::to_string(c.outcome);
        EXPECT_EQ(d.m_editPath.GetWindowText(), c.path) << where;
        EXPECT_EQ(d.m_nDepth, c.depth) << where;
        // The root counts as an element: depth 2 needs three entries, and depth 0 still needs one.
        EXPECT_EQ(d.m_arrPath.size(), static_cast<size_t>(c.depth) + 1) << where;
        EXPECT_EQ(d.m_bCanWriteHere, c.write) << where;
        // The two write buttons must follow the flag, and Go Up must follow the depth. A handler
        // that changed the position without updating the buttons would fail here.
        EXPECT_EQ(Enabled(IDC_COPY_TO), c.write) << where;
        EXPECT_EQ(Enabled(IDC_WRITE_FILE), c.write) << where;
        EXPECT_EQ(Enabled(IDC_UP), c.depth > 0) << where;
        // A refused call started nothing: there is nothing to wait for or list.
        EXPECT_EQ(Count("FirstItem"), c.outcome == kBusy ? 0 : 1) << where;
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << where;
    }
}

// The busy component refuses Go Up during a Bluetooth copy: the path, the
// list and where the copy's refill lists must still agree.
TEST_F(NavigationTest, GoUpRefusedDuringACopyLeavesThePositionAlone) {
    CQuillonDlg& d =
        ConnectedPhone({{"/", {Folder(u"Pictures")}}, {"/Pictures", {File(u"p.jpg")}}}, 1);
    ASSERT_TRUE(Click(IDC_DOWN));
    ASSERT_EQ(d.m_editPath.GetWindowText(), "//Root/Pictures/");
    // Several progress events keep the copy running after the click that is posted at the first of
    // them.
    script().operations["TransferFile"] = {{{12, 19, 10.0}, {12, 19, 50.0}, {12, 19, 90.0}}};
    // The click is posted rather than made at once, so the dialog handles it from its own message
    // processing while the copy is still waiting.
    script().operations["TransferFile"].actions[0] = [this] { PostClick(IDC_UP); };
    script().refused.insert("GoUp");
    backend.ExpectFileDialog("/tmp/new.jpg");
    backend.ExpectBox("Error: Component is busy.");
    script().log.clear();
    ASSERT_TRUE(Click(IDC_COPY_TO));
    EXPECT_EQ(Count("GoUp"), 1);
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/Pictures/");
    EXPECT_EQ(d.m_nDepth, 1);
    EXPECT_TRUE(Enabled(IDC_UP));
    // The copy's refill lists the level the component is at. Had the refused move shortened the
    // path, the text would name the root while the rows still came from Pictures.
    EXPECT_EQ(Names(), std::vector<std::string>{"p.jpg"});
    EXPECT_EQ(Count("FirstItem"), 1) << "only the copy's own refill";
}

// Rename, Delete and Refresh pressed while a copy runs: the busy component
// refuses them, so none of them may wait for the copy's end, take its result
// for its own, or list the level again in the middle of the copy.
TEST_F(NavigationTest, AnItemChangeRefusedDuringACopyWaitsForNothing) {
    struct Case {
        int button;
        const char* operation;
        const char* call;
    };
    // The expected log entries include the arguments: row 1 is the selected b.txt, and c.txt is
    // the text typed into the name box.
    for (const Case c : {Case{IDC_RENAME, "RenameItem", "RenameItem(1, c.txt)"},
                         Case{IDC_DELETE, "DeleteItem", "DeleteItem(1)"},
                         Case{IDC_REFRESH, "Refresh", "Refresh"}}) {
        SCOPED_TRACE(c.call);
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", {File(u"a.txt"), File(u"b.txt")}}});
        Select(1);
        d.m_editItemName.SetWindowText("c.txt");
        // Assigned afresh in each case, because fake::Reset has cleared the script of the case
        // before.
        script().operations["TransferFile"] = {{{12, 19, 10.0}, {12, 19, 50.0}, {12, 19, 90.0}}};
        script().operations["TransferFile"].actions[0] = [this, c] { PostClick(c.button); };
        script().refused.insert(c.operation);
        backend.ExpectFileDialog("/tmp/new.jpg");
        backend.ExpectBox("Error: Component is busy.");
        script().log.clear();
        ASSERT_TRUE(Click(IDC_COPY_TO));
        EXPECT_EQ(Count(c.call), 1);
        // A second FirstItem would mean that the refused command had listed the level too, in the
        // middle of the copy.
        EXPECT_EQ(Count("FirstItem"), 1) << "only the copy's own refill";
        // b.txt is still there under its old name, so the refused rename or delete left no trace
        // in the list.
        EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
        dlg.reset();
    }
}

TEST_F(NavigationTest, GoDownEntersTheRowClickedNotTheOneMarkedWhenTheWaitEnds) {
    CQuillonDlg& d = ConnectedPhone(
        {{"/", {OfType(6, u"A"), Folder(u"B")}}, {"/A", {File(u"in A")}}, {"/B", {File(u"in B")}}});
    script().operations["GoDown"] = {{{8, 0, 0.0}}};
    // B is clicked while A is being entered.
    script().operations["GoDown"].actions[0] = [this] { backend.Post([this] { Select(1); }); };
    // Row 0 is marked when the click comes, but row 1 is marked by the time the wait ends. The
    // handler therefore has to remember the row's name and type before it waits. Had it read them
    // afterwards, the path would end in B and writing would be allowed, because B is an ordinary
    // folder.
    Select(0);
    ASSERT_TRUE(Click(IDC_DOWN));
    EXPECT_EQ(Count("GoDown(0)"), 1);
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/A/");
    EXPECT_FALSE(d.m_bCanWriteHere) << "A's type, a SMART PLAYLIST";
    EXPECT_EQ(Names(), std::vector<std::string>{"in A"});
}

TEST_F(NavigationTest, EnteringPodcastOrSmartPlaylistsForbidsWriting) {
    struct Case {
        SHORT type;
        bool write;
    };
    // Types 5 and 6 forbid writing inside them, while 3 and 4 allow it.
    for (const Case c : {Case{5, false}, Case{6, false}, Case{3, true}, Case{4, true}}) {
        fake::Reset();
        // The final 2 is the library mode. With category 6 it makes the root a library level,
        // where writing is off before anything is entered.
        CQuillonDlg& d = Connected({u"iPod", 4, 6, 16, 10},
                                   {{"/", {OfType(c.type, u"list")}}, {"/list", {OfType(7)}}}, 2);
        ASSERT_FALSE(Enabled(IDC_COPY_TO)) << "the top level of a library forbids writing";
        ASSERT_TRUE(Click(IDC_DOWN));
        EXPECT_EQ(d.m_bCanWriteHere, c.write) << c.type;
        EXPECT_EQ(Enabled(IDC_COPY_TO), c.write) << c.type;
        EXPECT_EQ(Enabled(IDC_WRITE_FILE), c.write) << c.type;
        // Going up must judge the level again instead of keeping the flag of the list just left:
        // after type 3 or 4 it has to change from true to false.
        ASSERT_TRUE(Click(IDC_UP));
        EXPECT_FALSE(d.m_bCanWriteHere) << "the top level again";
        dlg.reset();
    }
}

TEST_F(NavigationTest, AnEmptyLevelOffersWritingByTheTypeEntered) {
    struct Case {
        SHORT type;
        bool write;
    };
    // An empty level has no row whose selection could set the buttons, so they must follow the
    // type of the item that was entered. Type 1 allows writing here, as type 3 does.
    for (const Case c : {Case{3, true}, Case{6, false}, Case{5, false}, Case{1, true}}) {
        fake::Reset();
        CQuillonDlg& d = Connected({u"iPod", 4, 6, 16, 10},
                                   {{"/", {OfType(c.type, u"list")}}, {"/list", {}}}, 2);
        ASSERT_TRUE(Click(IDC_DOWN));
        ASSERT_EQ(d.m_editPhase.GetWindowText(), "Item is empty") << c.type;
        EXPECT_EQ(d.m_bCanWriteHere, c.write) << c.type;
        EXPECT_EQ(Enabled(IDC_COPY_TO), c.write) << c.type;
        EXPECT_EQ(Enabled(IDC_WRITE_FILE), c.write) << c.type;
        dlg.reset();
    }
}

TEST_F(NavigationTest, UpdatePathCases) {
    CQuillonDlg& d = ConnectedPhone({{"/", {Folder(u"A")}}});
    // Argument 2 removes the last element. At the root this takes away the root entry itself and
    // empties the text, while the depth stops at 0.
    d.UpdatePath(2);
    EXPECT_EQ(d.m_nDepth, 0);
    EXPECT_TRUE(d.m_arrPath.empty());
    EXPECT_EQ(d.m_editPath.GetWindowText(), "");
    d.UpdatePath(2);
    EXPECT_EQ(d.m_nDepth, 0) << "never below the root";
    // Argument 0 starts the path again from the root, even when the array is empty.
    d.UpdatePath(0);
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/");
    // Other values leave the array and the depth alone and only rebuild the text from them, which
    // is why the stale text disappears.
    for (const LONG other : {4, -1, 99}) {
        d.m_editPath.SetWindowText("stale");
        d.UpdatePath(other);
        EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/") << "rebuilt every time";
        EXPECT_EQ(d.m_nDepth, 0);
    }
}

TEST_F(NavigationTest, LongAndEmptyNamesEnterThePath) {
    const std::string a253(253, 'a');
    struct Case {
        std::u16string name;
        std::string element;
    };
    // An element holds at most 254 bytes of UTF-8. After 253 letters the two-byte character would
    // end at byte 255, so it is dropped together with the b behind it. After 252 letters it ends
    // exactly at 254 and stays, and only the b is lost.
    const Case cases[] = {
        {std::u16string(300, u'x'), std::string(254, 'x')},
        {std::u16string(254, u'y'), std::string(254, 'y')},
        // A two-byte character across the limit is left out whole.
        {std::u16string(253, u'a') + u"\u00e9b", a253},
        {std::u16string(252, u'a') + u"\u00e9b", std::string(252, 'a') + "\xC3\xA9"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", {Folder(c.name)}}});
        ASSERT_TRUE(Click(IDC_DOWN));
        EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/" + c.element + "/");
        // An empty name still counts as a level: the path becomes //Root// and the depth 1.
        EXPECT_EQ(d.m_nDepth, 1);
        dlg.reset();
    }
}
}  // namespace

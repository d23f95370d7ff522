/*
 * Checks how a level of the fake device becomes rows, item types and button states. A listing
 * starts with FirstItem and repeats NextItem until the item index no longer changes; each item
 * gives one row and one entry in m_arrItemTypes. Waiting messages are handled during the listing,
 * so a click can start a second listing inside the first, and the outer one then has to stop and
 * leave the new rows alone. A filled list ends with row 0 selected, and a selection sets the
 * buttons for the marked item.
 */
#include "component/CodeTexts.h"
#include "tests/browser/BrowserFixture.h"

namespace {
using ItemListTest = BrowserFixture;

TEST_F(ItemListTest, AnEmptyLevelSaysSoWithoutABox) {
    CQuillonDlg& d = ConnectedPhone({{"/", {}}});
    EXPECT_EQ(d.m_listItems.GetItemCount(), 0);
    EXPECT_TRUE(d.m_arrItemTypes.empty());
    // An empty level is no error: it is told in the phase text, and the buttons that need an item
    // go off while creating and copying to the device stay on.
    EXPECT_EQ(d.m_editPhase.GetWindowText(), "Item is empty");
    for (int id : {IDC_COPY_FROM, IDC_READ_FILE, IDC_DELETE, IDC_RENAME})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(IDC_CREATE));
    EXPECT_TRUE(Enabled(IDC_COPY_TO));
    EXPECT_TRUE(backend.Boxes().empty());
    EXPECT_EQ(Count("NextItem"), 0);
}

TEST_F(ItemListTest, OneItemIsOneRowAndTheListingStopsWhereTheCursorStays) {
    CQuillonDlg& d = ConnectedPhone({{"/", {File(u"only.txt", 5)}}});
    ASSERT_EQ(d.m_listItems.GetItemCount(), 1);
    EXPECT_EQ(Names(), std::vector<std::string>{"only.txt"});
    EXPECT_EQ(Count("NextItem"), 1);
    // The index is read for the first item and again after the step. The two are equal, so the
    // step did not move and the listing ends without a second row.
    EXPECT_EQ(Count("GetItemIndex"), 2);
}

TEST_F(ItemListTest, RowsFollowTheComponentsOrderFromAnyStartingIndex) {
    UseDevices({{u"Phone", 4, 1, 16, 0, 1}});
    script().levels = {{"/", {Folder(u"a"), File(u"b"), File(u"c")}}};
    // Indexes run from 40 to 42 here while rows count from 0, so the listing may compare an index
    // with the one before it but not use it as a row number.
    script().itemIndexBase = 40;
    CQuillonDlg& d = Open();
    d.m_nLibraryMode = 1;
    d.UpdateConnectionState();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(d.m_arrItemTypes, (std::vector<LONG>{1, 2, 2}));
    EXPECT_EQ(Count("NextItem"), 3);
}

TEST_F(ItemListTest, TheWindowTakesInputWhileALongLevelIsListed) {
    std::vector<fake::Item> items;
    for (int i = 0; i < 9; ++i) items.push_back(File(u"f" + std::u16string(1, char16_t(u'0' + i))));
    CQuillonDlg& d = ConnectedPhone({{"/", items}});
    std::vector<int> rowsWhenRun;
    const auto record = [&] { rowsWhenRun.push_back(d.m_listItems.GetItemCount()); };
    // Posted before the listing, the lambda waits in the queue until the first pump and so records
    // how many rows were in at that moment.
    backend.Post(record);
    const uint64_t pumps = backend.PumpCount();
    d.FillItemList();
    EXPECT_EQ(backend.PumpCount() - pumps, 2u) << "after rows 0 and 8";
    ASSERT_EQ(rowsWhenRun.size(), 1u);
    EXPECT_EQ(rowsWhenRun[0], 1) << "input ran as soon as the first row was in";
    EXPECT_EQ(d.m_listItems.GetItemCount(), 9);
}

TEST_F(ItemListTest, AListingOvertakenByAHandlerInsideItStops) {
    std::vector<fake::Item> inA, root = {Folder(u"A"), File(u"r1"), File(u"r2")};
    for (int i = 0; i < 9; ++i) inA.push_back(File(u"a" + std::u16string(1, char16_t(u'0' + i))));
    const std::vector<std::string> namesInA = {"a0", "a1", "a2", "a3", "a4",
                                               "a5", "a6", "a7", "a8"};
    struct Case {
        int button;
        std::vector<std::string> names;
        const char* path;
    };
    const Case cases[] = {
        {IDC_REFRESH, namesInA, "//Root/A/"},
        {IDC_UP, {"A", "r1", "r2"}, "//Root/"},
        {IDC_ROOT, {"A", "r1", "r2"}, "//Root/"},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", root}, {"/A", inA}});
        Select(0);
        // The click comes while the rows of A are coming in.
        PostClick(c.button);
        ASSERT_TRUE(Click(IDC_DOWN));
        // The inner handler's rows must stand alone. If the outer listing went on, it would add
        // items of A to them, or list them twice after a refresh.
        EXPECT_EQ(Names(), c.names) << c.button;
        EXPECT_EQ(d.m_arrItemTypes.size(), c.names.size()) << c.button;
        EXPECT_EQ(d.m_editPath.GetWindowText(), c.path) << c.button;
        EXPECT_EQ(d.m_listItems.GetSelectionMark(), 0) << c.button;
        dlg.reset();
    }
}

// The click comes inside the wait of FirstItem, before any row is in.
TEST_F(ItemListTest, AListingOvertakenInsideItsFirstWaitStops) {
    const std::vector<fake::Item> root = {Folder(u"A"), File(u"r1"), File(u"r2")};
    const std::vector<fake::Item> inA = {Folder(u"B"), File(u"a1")};
    const std::vector<fake::Item> inB = {File(u"b0"), File(u"b1")};
    struct Case {
        int button;
        std::vector<std::string> names;
        const char* path;
    };
    // The click is handled on level B, so Refresh shows B itself, Up shows A and Root shows the
    // top level.
    const Case cases[] = {
        {IDC_REFRESH, {"b0", "b1"}, "//Root/A/B/"},
        {IDC_UP, {"B", "a1"}, "//Root/A/"},
        {IDC_ROOT, {"A", "r1", "r2"}, "//Root/"},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", root}, {"/A", inA}, {"/A/B", inB}});
        Select(0);
        ASSERT_TRUE(Click(IDC_DOWN));
        ASSERT_TRUE(Enabled(IDC_UP));
        script().log.clear();
        script().operations["FirstItem"] = {{{8, 0, 0.0}}};
        bool posted = false;
        script().operations["FirstItem"].actions[0] = [&] {
            // The nested listing calls FirstItem too and runs this action again; without the flag
            // it would post another click, and the listings would nest further.
            if (posted) return;
            posted = true;
            PostClick(c.button);
        };
        Select(0);
        ASSERT_TRUE(Click(IDC_DOWN));
        EXPECT_EQ(Count("FirstItem"), 2) << c.button << ": the nested listing ran";
        EXPECT_EQ(Names(), c.names) << c.button;
        EXPECT_EQ(d.m_arrItemTypes.size(), c.names.size()) << c.button;
        EXPECT_EQ(d.m_editPath.GetWindowText(), c.path) << c.button;
        dlg.reset();
    }
}

TEST_F(ItemListTest, AFailingStepIsReportedAndTheListingGoesOn) {
    CQuillonDlg& d = ConnectedPhone({{"/", {File(u"a"), File(u"b"), File(u"c")}}});
    // A failing step still moves the cursor, so the end is judged by the item index and not by the
    // result; stopping at the first error would lose b and c.
    script().operations["NextItem"] = {{{8, 0, 0.0}}, 1};
    // Two steps move the cursor, the third finds it on the last item.
    for (int i = 0; i < 3; ++i) backend.ExpectBox(ErrorText(1));
    d.FillItemList();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(d.m_listItems.GetSelectionMark(), 0);
}

TEST_F(ItemListTest, EveryTypeCodeShowsItsText) {
    const std::pair<SHORT, const char*> types[] = {
        {1, "FOLDER"},
        {2, "FILE"},
        {3, "PLAYLIST"},
        {4, "MASTER PLAYLIST"},
        {5, "PODCAST PLAYLIST"},
        {6, "SMART PLAYLIST"},
        {7, "TRACK"},
        {8, "PODCAST"},
        {9, "AUDIO TRACK"},
        {10, "VIDEO TRACK"},
        {11, "VIDEO PODCAST"},
        {12, "AUDIOBOOK"},
        {13, "MUSIC VIDEO"},
        {14, "TV SHOW"},
        {15, "PHOTOALBUM"},
        {16, "PHOTO LIBRARY"},
        {17, "IMAGE"},
        {0, "UNKNOWN"},
        {18, "UNKNOWN"},
        {-1, "UNKNOWN"},
        {-32768, "UNKNOWN"},
    };
    std::vector<fake::Item> items;
    for (const auto& [code, text] : types) items.push_back(OfType(code));
    CQuillonDlg& d = ConnectedPhone({{"/", items}});
    ASSERT_EQ(d.m_listItems.GetItemCount(), static_cast<int>(std::size(types)));
    for (size_t r = 0; r < std::size(types); ++r) {
        EXPECT_EQ(d.m_listItems.GetItemText(static_cast<int>(r), 0), types[r].second);
        // The SHORT code goes into a LONG: -1 has to stay -1 and not become 65535.
        EXPECT_EQ(d.m_arrItemTypes[r], types[r].first) << "widened with its sign";
    }
}

TEST_F(ItemListTest, ColumnsOfAStorageListing) {
    CQuillonDlg& d = ConnectedPhone(
        {{"/",
          {MakeItem(2, u"a.txt", u"/x/a.txt", -1, 0, u"Read only", u"Phone"),
           MakeItem(2, u"b", std::nullopt, 2147483647, 45000.5, u"Full", u"Card"),
           MakeItem(1, u"c", std::nullopt, 0, 1e9), MakeItem(1, u"d", std::nullopt, 0, -1.25)}}});
    ASSERT_EQ(d.m_listItems.GetItemCount(), 4);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"FILE", "a.txt", "Phone", "Read only", "-1", ""}));
    // A DATE counts days from 30.12.1899, and its fraction is the time of day: 45000 is 15.03.2023
    // and .5 is noon.
    EXPECT_EQ(Row(1), (std::vector<std::string>{"FILE", "b", "Card", "Full", "2147483647",
                                                "15.03.2023 12:00:00"}));
    EXPECT_EQ(Row(2)[5], "Invalid DateTime");
    // Below zero the whole part counts backwards, but the fraction still counts forwards from
    // midnight: -1 is 29.12.1899 and .25 is 06:00, where plain subtraction would give 18:00 on the
    // 28th.
    EXPECT_EQ(Row(3)[5], "29.12.1899 06:00:00");
    // A storage listing shows no extension, so the path is not asked for; access and memory type
    // are read once for each of the four rows.
    EXPECT_EQ(Count("GetItemPath"), 0);
    EXPECT_EQ(Count("GetItemAccess"), 4);
    EXPECT_EQ(Count("GetItemMemoryType"), 4);
}

TEST_F(ItemListTest, ColumnsOfAPlaylistListing) {
    // The text after the last dot counts as the extension only if no slash or backslash follows
    // it, so dots in folder names such as Music.F00 or a.b give nothing, while b.tar.gz gives .gz.
    // Without a path, type 17 shows .bmp and type 7 shows nothing.
    const std::vector<fake::Item> items = {
        MakeItem(17, u"pic", std::nullopt, 0, 0, {}, u"Photo"),
        MakeItem(7, u"silent", std::nullopt, 0, 0, {}, u"Music"),
        MakeItem(7, u"song", u"C:\\iPod_Control\\Music\\song.mp3"),
        MakeItem(7, u"plain", u"/iPod.Control/Music.F00/plain"),
        MakeItem(7, u"backslashed", u"C:\\a.b\\plain"),
        MakeItem(17, u"gz", u"a/b.tar.gz"),
        MakeItem(17, u"empty", u""),
    };
    CQuillonDlg& d = Connected({u"iPod", 4, 6, 16, 10}, {{"/", items}}, 2);
    ASSERT_EQ(d.m_listItems.GetItemCount(), 7);
    const char* extensions[] = {".bmp", "", ".mp3", "", "", ".gz", ""};
    for (int r = 0; r < 7; ++r) EXPECT_EQ(d.m_listItems.GetItemText(r, 2), extensions[r]) << r;
    EXPECT_EQ(d.m_listItems.GetItemText(0, 3), "Photo");
    EXPECT_EQ(d.m_listItems.GetItemText(1, 3), "Music");
    EXPECT_EQ(Count("GetItemAccess"), 0);
    EXPECT_EQ(Count("GetItemMemoryType"), 7);
}

TEST_F(ItemListTest, BothLibraryPartsTogetherListLikeAnyDevice) {
    const std::vector<fake::Item> items = {
        MakeItem(17, u"pic", std::nullopt, 0, 0, u"Full", u"Photo")};
    // Mode 6 on category 6 gets the storage columns: memory type in column 2 and access in column
    // 3, where mode 2 shows the extension and the memory type.
    Connected({u"iPod", 4, 6, 16, 12}, {{"/", items}}, 6);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"IMAGE", "pic", "Photo", "Full", "0", ""}));
    EXPECT_TRUE(Enabled(IDC_CREATE));
    EXPECT_TRUE(Enabled(IDC_COPY_TO));
}

TEST_F(ItemListTest, GoUpCreateAndWritingByDepthModeAndModel) {
    struct Case {
        LONG category, model;
        SHORT mode;
        LONG depth;
        bool up, create, write;
    };
    // With category 6 and mode 2 or 4, creating belongs to depth 0 and writing to the level below
    // it; in mode 2 the models 12 and 16 cannot create at depth 0 either. Category 1, and category
    // 6 in mode 1 or 6, allow both in the cases here. Going up depends on the depth alone.
    const Case cases[] = {
        {6, 12, 2, 0, false, false, false}, {6, 16, 2, 0, false, false, false},
        {6, 10, 2, 0, false, true, false},  {6, 10, 4, 0, false, true, false},
        {6, 12, 4, 0, false, true, false},  {6, 10, 2, 1, true, false, true},
        {6, 16, 4, 1, true, false, true},   {6, 12, 1, 0, false, true, true},
        {6, 16, 6, 1, true, true, true},    {1, 12, 2, 0, false, true, true},
        {1, 10, 4, 1, true, true, true},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d =
            Connected({u"Dev", 4, c.category, 16, c.model}, {{"/", {File(u"f")}}}, c.mode);
        // Start from the opposite of what must come, so each state is set here.
        d.m_nDepth = c.depth;
        d.m_bCanWriteHere = true;
        d.m_btnUp.EnableWindow(!c.up);
        d.m_btnCreate.EnableWindow(!c.create);
        d.m_btnCopyTo.EnableWindow(!c.write);
        d.m_btnWriteFile.EnableWindow(!c.write);
        // The depth was set without moving, so the fake still lists its root; the button rules
        // follow m_nDepth and not the device's position.
        d.FillItemList();
        const std::string where = "category " + std::to_string(c.category) + " model " +
                                  std::to_string(c.model) + " mode " + std::to_string(c.mode) +
                                  " depth " + std::to_string(c.depth);
        EXPECT_EQ(Enabled(IDC_UP), c.up) << where;
        EXPECT_EQ(Enabled(IDC_CREATE), c.create) << where;
        EXPECT_EQ(Enabled(IDC_COPY_TO), c.write) << where;
        EXPECT_EQ(Enabled(IDC_WRITE_FILE), c.write) << where;
        EXPECT_EQ(d.m_bCanWriteHere, c.write) << where;
        dlg.reset();
    }
}

TEST_F(ItemListTest, AFilledListEndsWithRowZeroSelectedFocusedAndShown) {
    CQuillonDlg& d = ConnectedPhone({{"/", {Folder(u"a"), File(u"b"), File(u"c")}}});
    // Puts the mark on a file, which turns Down off; otherwise the checks below could pass on what
    // the first listing left.
    Select(2);
    d.FillItemList();
    EXPECT_EQ(d.m_listItems.GetSelectionMark(), 0);
    EXPECT_EQ(d.m_listItems.GetItemState(0, LVIS_SELECTED | LVIS_FOCUSED),
              LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(d.m_listItems.GetItemState(2, LVIS_SELECTED), 0u);
    EXPECT_EQ(d.m_listItems.GetEnsuredVisible(), 0);
    EXPECT_EQ(d.GetFocus(), &d.m_listItems);
    EXPECT_TRUE(Enabled(IDC_DOWN)) << "row 0, a folder, was selected";
}

TEST_F(ItemListTest, WhatTheMarkedRowOffers) {
    struct Case {
        SHORT type;
        LONG connection;
        bool down, read, remove;
        int rename;  // 1 enabled, 0 disabled, -1 left as it was
    };
    // An item is either opened with Down or read, not both. Types 4 and 16 cannot be deleted, and
    // type 5 turns renaming off over both connections tried. Otherwise connections 1 and 2 leave
    // the rename button as it was, while 4 and 0xFFFF turn it on.
    const Case cases[] = {
        {1, 4, true, false, true, 1},   {2, 4, false, true, true, 1},
        {7, 4, false, true, true, 1},   {17, 4, false, true, true, 1},
        {4, 4, true, false, false, 1},  {16, 4, true, false, false, 1},
        {5, 4, true, false, true, 0},   {15, 4, true, false, true, 1},
        {0, 4, true, false, true, 1},   {-1, 4, true, false, true, 1},
        {18, 4, true, false, true, 1},  {1, 1, true, false, true, -1},
        {2, 2, false, true, true, -1},  {5, 1, true, false, true, 0},
        {14, 1, false, true, true, -1}, {3, 0xFFFF, true, false, true, 1},
    };
    for (const Case& c : cases) {
        // Both starting states are needed: with one alone, a button left as it was could not be
        // told from one set to that same state.
        for (const BOOL renameBefore : {TRUE, FALSE}) {
            fake::Reset();
            // The tested type sits in row 1 because the listing has already selected row 0;
            // selecting row 1 is then a real change made after the presets.
            CQuillonDlg& d =
                ConnectedPhone({{"/", {File(u"first"), OfType(c.type)}}}, c.connection);
            d.m_btnRename.EnableWindow(renameBefore);
            d.m_btnDown.EnableWindow(!c.down);
            d.m_btnCopyFrom.EnableWindow(!c.read);
            d.m_btnReadFile.EnableWindow(!c.read);
            d.m_btnDelete.EnableWindow(!c.remove);
            Select(1);
            const std::string where =
                "type " + std::to_string(c.type) + " connection " + std::to_string(c.connection);
            EXPECT_EQ(Enabled(IDC_DOWN), c.down) << where;
            EXPECT_EQ(Enabled(IDC_COPY_FROM), c.read) << where;
            EXPECT_EQ(Enabled(IDC_READ_FILE), c.read) << where;
            EXPECT_EQ(Enabled(IDC_DELETE), c.remove) << where;
            EXPECT_EQ(Enabled(IDC_RENAME), c.rename == -1 ? renameBefore != 0 : c.rename == 1)
                << where;
            dlg.reset();
        }
    }
}

// Every code of the type table and the ones beside it, over USB mass storage
// and over Bluetooth, where renaming is never offered.
TEST_F(ItemListTest, WhatEveryItemTypeOffersOverUsbAndBluetooth) {
    struct Offer {
        SHORT type;
        bool down, read, remove, rename;
    };
    constexpr bool Y = true, N = false;
    const Offer offers[] = {
        {-1, Y, N, Y, Y}, {0, Y, N, Y, Y},  {1, Y, N, Y, Y},  {2, N, Y, Y, Y},  {3, Y, N, Y, Y},
        {4, Y, N, N, Y},  {5, Y, N, Y, N},  {6, Y, N, Y, Y},  {7, N, Y, Y, Y},  {8, N, Y, Y, Y},
        {9, N, Y, Y, Y},  {10, N, Y, Y, Y}, {11, N, Y, Y, Y}, {12, N, Y, Y, Y}, {13, N, Y, Y, Y},
        {14, N, Y, Y, Y}, {15, Y, N, Y, Y}, {16, Y, N, N, Y}, {17, N, Y, Y, Y}, {18, Y, N, Y, Y},
    };
    std::vector<fake::Item> items;
    for (const Offer& o : offers) items.push_back(OfType(o.type));
    for (const LONG connection : {4, 1}) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone({{"/", items}}, connection);
        for (size_t row = 0; row < std::size(offers); ++row) {
            const Offer& o = offers[row];
            // The second pass selects a row that is already marked, so SelectRow has to reach the
            // handler even then; otherwise the presets would stay.
            for (const BOOL before : {TRUE, FALSE}) {
                // Every button starts from the opposite of what must come.
                d.m_btnDown.EnableWindow(!o.down);
                d.m_btnCopyFrom.EnableWindow(!o.read);
                d.m_btnReadFile.EnableWindow(!o.read);
                d.m_btnDelete.EnableWindow(!o.remove);
                d.m_btnRename.EnableWindow(before);
                Select(static_cast<int>(row));
                const std::string where =
                    "type " + std::to_string(o.type) + " connection " + std::to_string(connection);
                EXPECT_EQ(Enabled(IDC_DOWN), o.down) << where;
                EXPECT_EQ(Enabled(IDC_COPY_FROM), o.read) << where;
                EXPECT_EQ(Enabled(IDC_READ_FILE), o.read) << where;
                EXPECT_EQ(Enabled(IDC_DELETE), o.remove) << where;
                // Over Bluetooth a selection can turn renaming off but not on: type 5 clears it,
                // and the other types keep what was there before. Over USB the type alone decides.
                const bool rename = connection == 1 ? o.rename && before : o.rename;
                EXPECT_EQ(Enabled(IDC_RENAME), rename) << where << " rename before " << before;
            }
        }
        dlg.reset();
    }
}

TEST_F(ItemListTest, RefreshRereadsAndListsWithoutMoving) {
    CQuillonDlg& d = ConnectedPhone({{"/", {Folder(u"A")}}, {"/A", {File(u"old")}}});
    Select(0);
    ASSERT_TRUE(Click(IDC_DOWN));
    ASSERT_EQ(d.m_editPath.GetWindowText(), "//Root/A/");
    script().levels["/A"].push_back(File(u"new"));
    script().log.clear();
    ASSERT_TRUE(Click(IDC_REFRESH));
    const auto calls = script().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Refresh");
    const auto info = std::find(calls.begin(), calls.end(), "GetManufacturer");
    // The search starts at GetManufacturer, so a FirstItem found here came after the device
    // information. If that call were absent, the search would cover nothing and fail.
    EXPECT_NE(std::find(info, calls.end(), "FirstItem"), calls.end()) << "information, then list";
    EXPECT_EQ(Names(), (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/A/");
    EXPECT_EQ(d.m_nDepth, 1);
    EXPECT_EQ(Count("GoDown(0)") + Count("GoUp") + Count("GoToRoot"), 0);
}

TEST_F(ItemListTest, ANameInBrokenTextShowsReplacementsAndStillWorksByRow) {
    // A lone surrogate: the component could not make text of the stored bytes.
    CQuillonDlg& d =
        ConnectedPhone({{"/", {File(u"ok"), Folder(std::u16string(u"bad") + char16_t(0xD800))}}});
    // The lone 0xD800 has no UTF-8 form, so the list shows U+FFFD in its place, the bytes EF BF
    // BD.
    EXPECT_EQ(d.m_listItems.GetItemText(1, 1), "bad\xEF\xBF\xBD");
    Select(1);
    d.m_editItemName.SetWindowText("good");
    ASSERT_TRUE(Click(IDC_RENAME));
    // The device gets the row number and not the old name, so an item whose name cannot be written
    // back is still reached.
    EXPECT_EQ(Count("RenameItem(1, good)"), 1);
    Select(1);
    ASSERT_TRUE(Click(IDC_DELETE));
    EXPECT_EQ(Count("DeleteItem(1)"), 1);
    // The fake does not take the folder out of its levels on DeleteItem, so row 1 is still there
    // to enter. The refill has marked row 0 again, which is why it is selected anew.
    Select(1);
    ASSERT_TRUE(Click(IDC_DOWN));
    EXPECT_EQ(Count("GoDown(1)"), 1);
    EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/bad\xEF\xBF\xBD/");
}
}  // namespace

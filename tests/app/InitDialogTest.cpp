/*
 * Opens the main dialog and checks the state it starts in: controls, members, list columns, the
 * connection list, the system menu and the icon. The tests share the fixture's Open and then read
 * the dialog's members or its controls by id. A few go on to send messages, and those queue the
 * box they expect before sending. Expected values are written out in tables here, so a change to
 * the dialog's layout or texts needs the matching table changed too.
 */
#include <map>

#include "res/Resource.h"
#include "tests/support/DialogFixture.h"

namespace {
using InitDialogTest = DialogFixture;

TEST_F(InitDialogTest, FirstStateOfEveryControl) {
    CQuillonDlg& d = Open();
    // The controls enabled at start; every other one is disabled.
    const std::set<int> enabled = {
        IDC_DETECT, IDC_CONNECTION_TYPE, IDC_QUICK_BLUETOOTH, IDC_PLAYLISTS, IDC_PHOTOALBUMS,
        IDC_TEXTS,  IDC_FOLDERS,         IDC_DEVICE_LIST,     IDC_FILE_PATH, IDC_MANUFACTURER,
        IDC_SERIAL, IDC_FIRMWARE,        IDC_PROGRESS};
    // These three are missing from enabled as well, so they start both hidden and disabled.
    const std::set<int> hidden = {IDC_ITEM_LIST, IDC_DEVICE_NAME, IDC_PATH};
    int bound = 0;
    for (const ControlTemplate& c : kMainTemplate.controls) {
        // Static labels share this one id, so GetDlgItem could not tell them apart.
        if (c.id == IDC_STATIC) continue;
        ++bound;
        const CWnd* w = d.GetDlgItem(c.id);
        // Stops the test here, because w is dereferenced next.
        ASSERT_NE(w, nullptr) << "control " << c.id << " is not bound";
        // Both directions are checked: a control that is enabled without being listed fails just
        // like a listed one that is disabled.
        EXPECT_EQ(w->IsWindowEnabled() != 0, enabled.count(c.id) == 1) << "control " << c.id;
        EXPECT_EQ(w->IsWindowVisible() != 0, hidden.count(c.id) == 0) << "control " << c.id;
    }
    // Catches a control added to or dropped from the template, which the loop alone would accept
    // if its state happened to fit the sets.
    EXPECT_EQ(bound, 36);
    const std::map<int, int> checks = {{IDC_QUICK_BLUETOOTH, BST_CHECKED},
                                       {IDC_PLAYLISTS, BST_CHECKED},
                                       {IDC_PHOTOALBUMS, 0},
                                       {IDC_TEXTS, 0},
                                       {IDC_FOLDERS, 0}};
    for (auto [id, check] : checks)
        EXPECT_EQ(static_cast<CButton*>(d.GetDlgItem(id))->GetCheck(), check) << id;
    EXPECT_EQ(d.m_progress.GetPos(), 0);
    EXPECT_EQ(d.m_progress.GetUpper(), 100);
}

// Records the starting state and compares it with the state after the device view is shown and
// hidden again, so the template and ShowDeviceView(false) cannot drift apart unnoticed.
TEST_F(InitDialogTest, TheConnectedViewsControlsStartAsADisconnectLeavesThem) {
    CQuillonDlg& d = Open();
    const int ids[] = {IDC_ITEM_LIST, IDC_DEVICE_NAME, IDC_PATH};
    std::vector<std::pair<bool, bool>> first;
    for (int id : ids)
        first.emplace_back(d.GetDlgItem(id)->IsWindowEnabled(),
                           d.GetDlgItem(id)->IsWindowVisible());
    d.ShowDeviceView(true);
    d.ShowDeviceView(false);
    for (size_t i = 0; i < std::size(ids); ++i) {
        EXPECT_EQ(first[i].first, d.GetDlgItem(ids[i])->IsWindowEnabled() != 0) << ids[i];
        EXPECT_EQ(first[i].second, d.GetDlgItem(ids[i])->IsWindowVisible() != 0) << ids[i];
    }
}

// Read after Open, so these are the values startup leaves, not merely those the constructor sets.
TEST_F(InitDialogTest, MembersStartWithTheirFirstValues) {
    CQuillonDlg& d = Open();
    EXPECT_EQ(d.m_nLastError, 0);
    EXPECT_EQ(d.m_nDetectMask, 0);
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_EQ(d.m_nDepth, 0);
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_EQ(d.m_nServices, 255);
    EXPECT_EQ(d.m_nLibraryMode, 2);
    EXPECT_TRUE(d.m_bTrackConnection);
    EXPECT_TRUE(d.m_bCanWriteHere);
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_TRUE(d.m_arrPath.empty());
    EXPECT_TRUE(d.m_arrItemTypes.empty());
    EXPECT_NE(d.m_hIcon, nullptr);
    // The large and the small icon are the same handle.
    EXPECT_EQ(d.GetIcon(TRUE), d.m_hIcon);
    EXPECT_EQ(d.GetIcon(FALSE), d.m_hIcon);
    EXPECT_EQ(d.GetWindowText(), "Quillon  v.2.1.0");
}

TEST_F(InitDialogTest, ListColumnsAndStyles) {
    CQuillonDlg& d = Open();
    struct Expected {
        // A reference into the open dialog, so the table must not be used after the dialog is
        // gone.
        const CListCtrl& list;
        std::vector<std::tuple<std::string, int, int>> columns;
    };
    const Expected lists[] = {
        {d.m_listDevices,
         {{"Mobile device's name", 185, LVCFMT_LEFT},
          {"Connection", 72, LVCFMT_LEFT},
          {"Status", 78, LVCFMT_LEFT},
          {"Category", 120, LVCFMT_LEFT},
          {"Supported services", 150, LVCFMT_LEFT}}},
        {d.m_listItems,
         {{"Item's type", 105, LVCFMT_LEFT},
          {"Item's name", 125, LVCFMT_LEFT},
          {"Memory's type", 84, LVCFMT_LEFT},
          {"User access", 72, LVCFMT_LEFT},
          {"Size (bytes)", 92, LVCFMT_RIGHT},
          {"Date Modified", 115, LVCFMT_LEFT}}},
        {d.m_listMemories,
         {{"Memory's name", 94, LVCFMT_LEFT},
          {"Total space (Kbytes)", 112, LVCFMT_RIGHT},
          {"Used space (Kbytes)", 112, LVCFMT_RIGHT},
          {"Free space (Kbytes)", 112, LVCFMT_RIGHT}}},
    };
    for (const auto& l : lists) {
        // Compared as a whole value, so an additional style bit fails as well as a missing one.
        EXPECT_EQ(l.list.GetExtendedStyle(), 0x21u);
        // Stops on a different count, since the loop runs to the list's own count and indexes the
        // expected columns with it.
        ASSERT_EQ(l.list.GetColumnCount(), static_cast<int>(l.columns.size()));
        for (int i = 0; i < l.list.GetColumnCount(); ++i) {
            const auto& [title, width, format] = l.columns[i];
            EXPECT_EQ(l.list.GetColumn(i).title, title);
            EXPECT_EQ(l.list.GetColumn(i).width, width) << title;
            EXPECT_EQ(l.list.GetColumn(i).format, format) << title;
        }
    }
}

TEST_F(InitDialogTest, ConnectionTypeEntriesAndDroppedWidth) {
    CQuillonDlg& d = Open();
    EXPECT_EQ(d.m_comboConnection.Items(),
              (std::vector<std::string>{"All", "Bluetooth", "Infrared (IrDA)", "USB-UMS (MSC)",
                                        "USB-MTP", "USB-ActiveSync", "USB-iPhone/iPod touch"}));
    EXPECT_EQ(d.m_comboConnection.GetCurSel(), 0);
    // The width follows the backend's item height, times 7, which is also the number of entries
    // above. An item height of 16 would give 7 * 16 = 112.
    EXPECT_EQ(d.m_comboConnection.GetDroppedWidth(), 7 * backend.ComboItemHeight());
}

TEST_F(InitDialogTest, SystemMenuHoldsTheAboutItemAfterASeparator) {
    CQuillonDlg& d = Open();
    const auto& items = d.SystemMenu().Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].flags & MF_SEPARATOR);
    // 16 is 0x10, the lower end of the range the next test sends.
    EXPECT_EQ(items[1].command, 16u);
    EXPECT_EQ(items[1].text, "&About Quillon...");
}

TEST_F(InitDialogTest, SystemCommandsInSixteenToThirtyOneOpenTheAboutBox) {
    CQuillonDlg& d = Open();
    // Covers both ends of the range and a value with its high word set. Masked with 0xFFF0 the
    // three come out alike: 0x10, 0x1F and 0xABCD0013 all give 0x10.
    for (WPARAM command : {0x10u, 0x1Fu, 0xABCD0013u}) {
        backend.ExpectBox("About Quillon");
        d.SendMessage(WM_SYSCOMMAND, command);
    }
    // Anything else is the default handling: nothing opens for 0x20, and
    // minimising minimises.
    d.SendMessage(WM_SYSCOMMAND, 0x20);
    EXPECT_FALSE(d.IsIconic());
    d.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_TRUE(d.IsIconic());
    // Closing from the system menu asks the same question as WM_CLOSE; the queued Cancel keeps the
    // dialog open.
    backend.ExpectBox("Are you sure you want to exit?", IDCANCEL);
    d.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_FALSE(d.IsEnded());
}

TEST_F(InitDialogTest, MinimisedWindowDrawsItsIconCentred) {
    CQuillonDlg& d = Open();
    d.SendMessage(WM_PAINT);
    // Has to come before the window is made iconic, while no icon has been drawn yet.
    EXPECT_FALSE(backend.LastDrawnIcon()) << "a normal window is painted by the base dialog";
    backend.SetIconic(true);
    d.SendMessage(WM_PAINT);
    ASSERT_TRUE(backend.LastDrawnIcon());
    int width = 0, height = 0;
    d.GetClientSize(width, height);
    // The icon is taken as 32 wide, and the 1 rounds an odd remainder up: a width of 101 leaves 69
    // and gives 70 / 2 = 35, while 100 leaves 68 and gives 69 / 2 = 34.
    EXPECT_EQ(backend.LastDrawnIcon()->x, (width - 32 + 1) / 2);
    EXPECT_EQ(backend.LastDrawnIcon()->y, (height - 32 + 1) / 2);
    EXPECT_EQ(backend.LastDrawnIcon()->icon, d.m_hIcon);
    // The message returns the handle as a plain integer, hence the cast back.
    EXPECT_EQ(reinterpret_cast<HICON>(d.SendMessage(WM_QUERYDRAGICON)), d.m_hIcon);
}
}  // namespace

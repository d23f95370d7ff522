/*
 * Checks how the dialog's controls change when it switches between the device list and a connected
 * device, and how a device's details and memories are shown. Each test fills the fake component
 * through UseDevices, opens the dialog, and then calls ShowDeviceView or FillDeviceInfo directly
 * instead of clicking. ShowDeviceView takes its labels and columns from the selected device and
 * from m_nLibraryMode, so both have to be set before the call.
 */
#include "tests/devices/DevicesFixture.h"

namespace {
using DeviceViewTest = DevicesFixture;

// Runs both layouts over one table of controls and checks that each switch also empties the lists
// and the text fields left from before.
TEST_F(DeviceViewTest, BothLayoutsSetEveryControl) {
    UseDevices({{u"Phone", 4, 1, 16, 0, 1, u"Maker", u"SN", u"FW"}});
    CQuillonDlg& d = Open();
    // Each control has one expected state per layout: "Connected" for ShowDeviceView(true), "List"
    // for ShowDeviceView(false).
    struct Expected {
        int id;
        bool enabledConnected, enabledList;
        bool visibleConnected, visibleList;
    };
    // Most action buttons stay visible in both layouts and only change between enabled and
    // disabled. The item list, path and device name give way to the device list. Cancel is
    // disabled in both.
    const Expected controls[] = {
        {IDC_DETECT, false, true, true, true},      {IDC_DETECT_SERVICES, false, true, true, true},
        {IDC_CANCEL_OP, false, false, true, true},  {IDC_SEND, false, true, true, true},
        {IDC_CONNECT, false, true, true, true},     {IDC_PLAYLISTS, false, true, true, true},
        {IDC_PHOTOALBUMS, false, true, true, true}, {IDC_TEXTS, false, true, true, true},
        {IDC_FOLDERS, false, true, true, true},     {IDC_QUICK_BLUETOOTH, false, true, true, true},
        {IDC_REFRESH, true, false, true, true},     {IDC_COPY_TO, true, false, true, true},
        {IDC_COPY_FROM, true, false, true, true},   {IDC_READ_FILE, true, false, true, true},
        {IDC_WRITE_FILE, true, false, true, true},  {IDC_DELETE, true, false, true, true},
        {IDC_RENAME, true, false, true, true},      {IDC_CREATE, true, false, true, true},
        {IDC_DISCONNECT, true, false, true, true},  {IDC_ITEM_LIST, true, false, true, false},
        {IDC_PATH, true, false, true, false},       {IDC_DEVICE_NAME, true, false, true, false},
        {IDC_ITEM_NAME, true, false, true, true},   {IDC_ROOT, true, false, true, true},
        {IDC_UP, true, false, true, true},          {IDC_DOWN, true, false, true, true},
        {IDC_MEMORY_LIST, true, false, true, true}, {IDC_DEVICE_LIST, false, true, false, true},
    };
    // Every pass first dirties the controls with "old" values, so an empty list or field
    // afterwards can only come from ShowDeviceView.
    for (const bool connected : {true, false}) {
        d.m_listItems.InsertItem(0, "old");
        d.m_listMemories.InsertItem(0, "old");
        d.m_listDevices.InsertItem(0, "old");
        d.m_editManufacturer.SetWindowText("old");
        d.m_editFilePath.SetWindowText("old");
        // Cancel is enabled by hand because the table expects it disabled: without this the check
        // could pass on a button nobody had touched.
        d.m_btnCancel.EnableWindow(TRUE);
        d.ShowDeviceView(connected);
        for (const auto& c : controls) {
            const CWnd* w = d.GetDlgItem(c.id);
            EXPECT_EQ(w->IsWindowEnabled() != 0, connected ? c.enabledConnected : c.enabledList)
                << "control " << c.id << (connected ? " connected" : " list");
            EXPECT_EQ(w->IsWindowVisible() != 0, connected ? c.visibleConnected : c.visibleList)
                << "control " << c.id << (connected ? " connected" : " list");
        }
        for (const CListCtrl* list : {&d.m_listItems, &d.m_listMemories, &d.m_listDevices})
            EXPECT_EQ(list->GetItemCount(), 0);
        for (const CEdit* edit :
             {&d.m_editManufacturer, &d.m_editSerial, &d.m_editFirmware, &d.m_editFilePath})
            EXPECT_EQ(edit->GetWindowText(), "");
    }
    EXPECT_EQ(d.m_editDevice.GetWindowText(), "Device: Phone") << "left as it was";
}

// Checks the Create label, the Rename button and columns 2 and 3 for combinations of connection
// type, category, mode and model.
TEST_F(DeviceViewTest, LabelsByConnectionCategoryModeAndModel) {
    struct Case {
        LONG type, category, model;
        SHORT mode;
        const char* create;
        bool createEnabled;
        const char* column2;
        const char* column3;
        bool renameEnabled;
    };
    // With type 4 and category 6, mode 2 gives playlists and mode 4 photoalbums, but their sum 6
    // falls back to folders, so the mode is matched as a whole value. Model 16 loses Create in
    // mode 2, where model 9 keeps it. The type 1 and type 2 devices lose Rename and ignore mode 2.
    const Case cases[] = {
        {4, 6, 16, 2, "Create playlist", false, "Extension", "Memory's type", true},
        {4, 6, 9, 2, "Create playlist", true, "Extension", "Memory's type", true},
        {4, 6, 9, 4, "Create photoalbum", true, "Extension", "Memory's type", true},
        {4, 6, 9, 1, "Create folder", true, "Memory's type", "User access", true},
        {4, 6, 9, 8, "Create folder", true, "Memory's type", "User access", true},
        {4, 6, 9, 6, "Create folder", true, "Memory's type", "User access", true},
        {1, 1, 0, 2, "Create folder", true, "Memory's type", "User access", false},
        {2, 5, 0, 2, "Create folder", true, "Memory's type", "User access", false},
    };
    for (const Case& c : cases) {
        fake::Reset();
        // Device 0 is the one that yields the playlist columns. Device 1 is the case under test.
        UseDevices({{u"iPod", 4, 6, 16, 9}, {u"Dev", c.type, c.category, 16, c.model}});
        CQuillonDlg& d = Open();
        // A playlist connection first, so a later one must put the columns back.
        d.m_nLibraryMode = 2;
        d.ShowDeviceView(true);
        ASSERT_EQ(d.m_listItems.GetColumn(2).title, std::string("Extension"));
        d.ShowDeviceView(false);
        // This call reaches the fixture's hook, which switches the scripted answers to device 1
        // before the second layout is built.
        d.m_spDevice->SelectDevice(1);
        d.m_nLibraryMode = c.mode;
        d.ShowDeviceView(true);
        EXPECT_EQ(d.m_btnCreate.GetWindowText(), c.create);
        EXPECT_EQ(d.m_btnCreate.IsWindowEnabled() != 0, c.createEnabled) << c.model;
        EXPECT_EQ(d.m_btnRename.IsWindowEnabled() != 0, c.renameEnabled) << c.type;
        ASSERT_EQ(d.m_listItems.GetColumnCount(), 6);
        EXPECT_EQ(d.m_listItems.GetColumn(2).title, c.column2);
        EXPECT_EQ(d.m_listItems.GetColumn(3).title, c.column3);
        // The width follows the title: 72 for "Extension" and 84 for "Memory's type", so a stale
        // width from the playlist view is caught too.
        EXPECT_EQ(d.m_listItems.GetColumn(2).width,
                  std::string(c.column2) == "Extension" ? 72 : 84);
        EXPECT_EQ(d.m_listItems.GetColumn(4).title, "Size (bytes)");
        // The dialog goes before the next round resets the fake it was opened on.
        dlg.reset();
    }
}

// Each memory row shows name, total, used and free, where the total is calculated as used plus
// free.
TEST_F(DeviceViewTest, MemoryRowsSumUsedAndFree) {
    UseDevices({{u"Dev",
                 4,
                 1,
                 16,
                 0,
                 1,
                 u"Maker",
                 u"SN-1",
                 u"v2",
                 {{u"Phone", 1000, 24}, {u"Card", -5, 2}, {u"Huge", 2147483647, 2147483647}}}});
    CQuillonDlg& d = Open();
    d.FillDeviceInfo();
    EXPECT_EQ(d.m_editManufacturer.GetWindowText(), "Maker");
    EXPECT_EQ(d.m_editSerial.GetWindowText(), "SN-1");
    EXPECT_EQ(d.m_editFirmware.GetWindowText(), "v2");
    // A negative figure is added as it stands: -5 + 2 gives -3. For "Huge" the sum 4294967294 is
    // beyond a signed 32-bit LONG, so it has to be formed in a wider type.
    const std::vector<std::vector<std::string>> rows = {
        {"Phone", "1024", "1000", "24"},
        {"Card", "-3", "-5", "2"},
        {"Huge", "4294967294", "2147483647", "2147483647"},  // no wrap into a negative total
    };
    ASSERT_EQ(d.m_listMemories.GetItemCount(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(d.m_listMemories.GetItemText(r, c), rows[r][c]);
    // Row 2 is the last one, so the list has been scrolled to its end.
    EXPECT_EQ(d.m_listMemories.GetEnsuredVisible(), 2);

    // The second fill starts with three rows on show. Zero rows afterwards prove that
    // FillDeviceInfo clears the list even when there is nothing to add.
    fake::TheScript().answers.memoryCount = 0;
    d.FillDeviceInfo();
    EXPECT_EQ(d.m_listMemories.GetItemCount(), 0);
}
}  // namespace

/*
 * Runs the search for devices and checks the list it produces, from the mask sent to the component
 * to the text in each cell. A run removes the old devices, detects with tracking switched off,
 * reads the found list and fills the rows; filling selects each device in turn and asks for its
 * properties. Other tests break into the run with Cancel or a closed window, and the last one has
 * accessors answer without writing, to show the value the dialog preset. Cases that share a test
 * reset the fake first and release the dialog at the end.
 */
#include "tests/devices/DevicesFixture.h"

namespace {
using DetectionTest = DevicesFixture;

TEST_F(DetectionTest, TheMaskTable) {
    CQuillonDlg& d = Open();
    // entry -> {mask with quick search ticked, mask without}
    const std::pair<LONG, LONG> masks[] = {{0, 4096}, {1, 4097}, {2, 2},  {4, 4},
                                           {8, 8},    {16, 16},  {64, 64}};
    // Only entries 0 and 1 depend on the quick search box: unticked, it adds 4096, so entry 1
    // gives 1 or 4097. Entry 2 gives 2 either way.
    for (int entry = 0; entry < 7; ++entry) {
        for (const bool quick : {true, false}) {
            d.m_comboConnection.SetCurSel(entry);
            d.m_chkQuickBluetooth.SetCheck(quick ? BST_CHECKED : BST_UNCHECKED);
            // Some entries expect the same mask in both passes, so without the clear a call from
            // the first pass could satisfy the second.
            script().log.clear();
            ASSERT_TRUE(Click(IDC_DETECT));
            const LONG expected = quick ? masks[entry].first : masks[entry].second;
            EXPECT_EQ(d.m_nDetectMask, expected) << "entry " << entry << " quick " << quick;
            const auto calls = script().Calls();
            EXPECT_NE(std::find(calls.begin(), calls.end(),
                                "DetectDevices(" + std::to_string(expected) + ")"),
                      calls.end());
        }
    }
}

TEST_F(DetectionTest, NoSelectionDoesNothingAtAll) {
    CQuillonDlg& d = Open();
    // The added row would vanish if the handler emptied the list before it looked at the
    // selection.
    d.m_listDevices.InsertItem(0, "kept");
    d.m_comboConnection.SetCurSel(-1);
    script().log.clear();
    ASSERT_TRUE(Click(IDC_DETECT));
    // The full log is checked here, not Calls, so that even a poll of the component would fail the
    // test.
    EXPECT_TRUE(script().log.empty());
    EXPECT_EQ(d.m_listDevices.GetItemCount(), 1);
    EXPECT_EQ(d.m_nDetectMask, 0);
}

TEST_F(DetectionTest, TheRunInItsOrder) {
    CQuillonDlg& d = Open();
    std::vector<std::string> duringDetection;
    script().operations["DetectDevices"] = {{{1, 3, 50.0}}};
    // Taken at the detection's first poll: 1 is pending, so Cancel would go to RemoveDevices,
    // tracking is off and the Cancel button is on.
    script().operations["DetectDevices"].actions[0] = [&] {
        duringDetection = {std::to_string(d.m_nPendingOp), std::to_string(d.m_bTrackConnection),
                           std::to_string(d.m_btnCancel.IsWindowEnabled())};
    };
    script().log.clear();
    DetectAll();
    EXPECT_EQ(duringDetection, (std::vector<std::string>{"1", "0", "1"}));
    // The first wait, for RemoveDevices, still ends with the connection check, and the detection's
    // own ends with GetErrorCode alone. The file option must be set before DetectDevices, and the
    // list is read only after it.
    EXPECT_EQ(script().Calls(),
              Then(Then({"RemoveDevices", "GetErrorCode"}, kRecheck),
                   {"SetOption(MobileListFilepath, VT_BSTR MobileList.log)", "DetectDevices(0)",
                    "GetErrorCode", "GetOption(MobileList)", "GetDeviceCount"}))
        << "tracking is off for the detection's own wait";
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_TRUE(d.m_bTrackConnection);
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
    EXPECT_FALSE(d.m_btnDetectServices.IsWindowEnabled()) << "nothing found";
}

TEST_F(DetectionTest, FillingTwoDevicesCallsTheComponentInItsOrder) {
    UseDevices({{u"Phone A", 1, 1, 17}, {u"Stick B", 4, 3, 16, 0, 1}});
    CQuillonDlg& d = Open();
    script().log.clear();
    d.FillDeviceList();
    // These accessors answer for the selected device, so SelectDevice has to come before each run
    // of them.
    const std::vector<std::string> row = {"GetConnectionType", "GetDeviceName", "GetCategory",
                                          "IsConnected",       "GetServices",   "GetCategory"};
    std::vector<std::string> expected = {"GetDeviceCount", "SelectDevice(0)"};
    expected = Then(expected, row);
    expected = Then(expected, {"SelectDevice(1)"});
    expected = Then(expected, row);
    // Selecting row 0 at the end reports the change, which selects device 0.
    expected = Then(expected, {"SelectDevice(0)", "GetServices", "GetCategory"});
    EXPECT_EQ(script().Calls(), expected);
    const std::vector<std::string> rows[] = {
        {"Phone A", "Bluetooth", "disconnected", "Mobile phone", "Object Push + File Transfer"},
        {"Stick B", "USB-UMS (MSC)", "connected", "Flash card", "File Transfer"},
    };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(d.m_listDevices.GetItemText(r, c), rows[r][c]);
    EXPECT_EQ(d.m_listDevices.GetSelectionMark(), 0);
    EXPECT_EQ(d.GetFocusId(), IDC_DEVICE_LIST);
    EXPECT_TRUE(d.m_btnDetectServices.IsWindowEnabled());
    EXPECT_TRUE(d.m_btnSend.IsWindowEnabled()) << "row 0 is selected: its services decide";
}

TEST_F(DetectionTest, CategoryAndConnectionTexts) {
    struct Case {
        LONG type;
        LONG category;
        VARIANT_BOOL connected;
        const char* connection;
        const char* categoryText;
        const char* status;
    };
    // The connected flag is tested for nonzero, so both -1, which is VARIANT_TRUE, and 1 read as
    // connected. Types 3, 32 and 0xFFFF have no name and show "Unknown", while the unnamed
    // category 23 falls back to "Device".
    const Case cases[] = {
        {0, 0, 0, "All", "Device", "disconnected"},
        {3, 23, -1, "Unknown", "Device", "connected"},
        {32, 6, 1, "Unknown", "Apple iPod", "connected"},
        {255, 21, 0, "Other", "Android device", "disconnected"},
        {2, 5, 0, "Infrared", "Infrared device", "disconnected"},
        {64, 22, 0, "USB-iPhone/iPod touch", "Samsung Bada-phone", "disconnected"},
        {0xFFFF, 17, 0, "Unknown", "Apple iPhone/iPod touch/iPad", "disconnected"},
    };
    std::vector<SimDevice> list;
    // All cases go into one list, so the row number equals the case number in the checks below.
    for (const Case& c : cases) list.push_back({u"d", c.type, c.category, 16, 0, c.connected});
    UseDevices(list);
    CQuillonDlg& d = Open();
    d.FillDeviceList();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(d.m_listDevices.GetItemText(static_cast<int>(i), 1), cases[i].connection) << i;
        EXPECT_EQ(d.m_listDevices.GetItemText(static_cast<int>(i), 2), cases[i].status) << i;
        EXPECT_EQ(d.m_listDevices.GetItemText(static_cast<int>(i), 3), cases[i].categoryText) << i;
    }
}

TEST_F(DetectionTest, CancelDuringDetectionStillFinishesTheRun) {
    UseDevices({{u"Phone A", 4, 1, 16}});
    CQuillonDlg& d = Open();
    fake::Operation detect{std::vector<fake::Poll>(20, {1, 1, 10.0})};
    // The press is handled in the pump of the third poll, where Cancel calls RemoveDevices and
    // waits for it. The detection's handler then continues with its remaining steps, since a
    // cancel does not end the run early.
    detect.actions[2] = [this] { PostClick(IDC_CANCEL_OP); };
    script().operations["DetectDevices"] = detect;
    script().operations["RemoveDevices"] = {{{256, 0, 0.0}}};
    DetectAll();
    const auto calls = script().Calls();
    const auto removes = std::count(calls.begin(), calls.end(), "RemoveDevices");
    EXPECT_EQ(removes, 2) << "one at the start, one from Cancel";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GetOption(MobileList)"), calls.end());
    // The fake's device list is not changed by RemoveDevices, so the row shows that the list is
    // filled from a fresh query even after a cancel.
    EXPECT_EQ(d.m_listDevices.GetItemCount(), 1) << "lists what the component still reports";
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_TRUE(d.m_bCancelled);
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
}
}  // namespace

namespace {
using DetectionRulesTest = DevicesFixture;

TEST_F(DetectionRulesTest, ZeroDevicesLeaveSendAndConnectAsTheyWere) {
    // Send and Connect start in opposite states and swap them on the second pass, so code that
    // switched either one on or off for an empty result would fail in one of the passes.
    for (const BOOL before : {TRUE, FALSE}) {
        fake::Reset();
        UseDevices({});
        CQuillonDlg& d = Open();
        d.m_btnSend.EnableWindow(before);
        d.m_btnConnect.EnableWindow(!before);
        // Switched on first, because it must be turned off by an empty result, unlike the two
        // buttons above.
        d.m_btnDetectServices.EnableWindow(TRUE);
        DetectAll();
        EXPECT_EQ(d.m_listDevices.GetItemCount(), 0);
        EXPECT_EQ(d.m_btnSend.IsWindowEnabled(), before);
        EXPECT_EQ(d.m_btnConnect.IsWindowEnabled(), !before);
        EXPECT_FALSE(d.m_btnDetectServices.IsWindowEnabled());
        dlg.reset();
    }
}

// The window closed from inside the wait of a real handler: after the tester
// confirms, the handler stops quietly (no error about the released component,
// no result message) and calls nothing more.
TEST_F(DetectionRulesTest, ClosingDuringADetectionStopsItQuietly) {
    UseDevices({{u"Phone A", 4, 1, 16}});
    CQuillonDlg& d = Open();
    // The result 2 has a message, so an error box would appear if the wait still read the result
    // after the close. The single box counted below shows that it did not.
    fake::Operation detect{std::vector<fake::Poll>(50, {1, 1, 10.0}), 2};
    detect.actions[3] = [this] { backend.Post([this] { dlg->SendMessage(WM_CLOSE); }); };
    script().operations["DetectDevices"] = detect;
    backend.ExpectBox("Are you sure you want to exit?", IDOK);
    script().log.clear();
    DetectAll();
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(backend.Boxes().size(), 1u) << backend.Boxes().back().text;
    const auto calls = script().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "IsConnected") << "the closing check was the last call";
    // The close is posted in the fourth of 50 scripted polls and just one more follows, so closing
    // does not sit through the rest of the search.
    EXPECT_EQ(script().polls, 5) << "the search is released at once, not waited for";
    EXPECT_EQ(script().liveObjects, 0);
    EXPECT_EQ(d.m_listDevices.GetItemCount(), 0);
}

TEST_F(DetectionRulesTest, ClosingDuringAConnectionStopsItQuietly) {
    UseDevices({{u"Phone", 4, 1, 16}});
    CQuillonDlg& d = Open();
    d.FillDeviceList();
    // As with the detection, the result 21 would open a box if it were read, and the handler would
    // add its own message about the failed connection. Two boxes in all, both of them questions,
    // rule out either.
    fake::Operation connect{std::vector<fake::Poll>(50, {6, 16, 10.0}), 21};
    connect.actions[3] = [this] { backend.Post([this] { dlg->SendMessage(WM_CLOSE); }); };
    script().operations["Connect"] = connect;
    backend.ExpectBox("You will be connected to device Phone", IDOK);
    backend.ExpectBox("Are you sure you want to exit?", IDOK);
    ASSERT_TRUE(Click(IDC_CONNECT));
    EXPECT_TRUE(d.IsEnded());
    EXPECT_EQ(backend.Boxes().size(), 2u) << backend.Boxes().back().text;
    // The log also holds the calls that filled the list, so only its last entry is compared:
    // nothing may follow the closing check.
    EXPECT_EQ(script().Calls().back(), "IsConnected");
    EXPECT_EQ(script().liveObjects, 0);
}
}  // namespace

namespace {
using PresetTest = DevicesFixture;

// An accessor that answers without writing leaves the program's preset: the
// category and connection type 0xFFFF, everything else 0.
TEST_F(PresetTest, AnAccessorThatWritesNothingLeavesThePreset) {
    struct Case {
        const char* accessor;
        int row, column;  // the cell that shows the preset
        const char* text;
        int rows;
    };
    // The expected texts differ from what the simulated devices would give: both are connected,
    // with types 4 and 1. A cell with the real value would mean that the accessor had written
    // after all.
    const Case cases[] = {
        {"GetConnectionType", 0, 1, "Unknown", 2},  // 0xFFFF; a 0 would show "All"
        {"GetCategory", 1, 3, "Device", 2},         // the iPod of row 1 shows no category
        {"IsConnected", 1, 2, "disconnected", 2},   // 0; the device says connected
        {"GetDeviceCount", -1, 0, "", 0},
    };
    for (const Case& c : cases) {
        fake::Reset();
        UseDevices({{u"A", 4, 1, 16, 0, 1}, {u"B", 1, 6, 16, 0, 1}});
        CQuillonDlg& d = Open();
        script().untouched = {c.accessor};
        d.FillDeviceList();
        ASSERT_EQ(d.m_listDevices.GetItemCount(), c.rows) << c.accessor;
        // The device count row has no cell to look at: a count left at its preset of 0 gives an
        // empty list, which the assertion above has already checked.
        if (c.row >= 0) {
            EXPECT_EQ(d.m_listDevices.GetItemText(c.row, c.column), c.text) << c.accessor;
        }
        dlg.reset();
    }

    // The current device: row 0 when the component says nothing.
    fake::Reset();
    UseDevices({{u"A", 4, 1, 16, 0, 0}, {u"B", 1, 1, 16, 0, 0}});
    CQuillonDlg& d = Open();
    d.FillDeviceList();
    Current().connected = 1;
    script().answers.connected = 1;
    // The component's answer names device 1, but it is withheld on the next line. If the dialog
    // used it, row 1 would change; with the preset 0 the new state lands in row 0.
    script().answers.currentDevice = 1;
    script().untouched = {"GetCurrentDevice"};
    EXPECT_TRUE(d.RefreshConnectionCell());
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 2), "connected");
    EXPECT_EQ(d.m_listDevices.GetItemText(1, 2), "disconnected");
}
}  // namespace

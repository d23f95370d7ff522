/*
 * Checks which services the dialog shows for a device and whether Send and Connect are enabled for
 * them. The table tests set the services value in the fake and call ShowServices directly, while
 * the last two go through clicks on the device list and the detect button. The result depends on
 * the services value and, for an iPod, also on the library mode and model.
 */
#include "tests/devices/DevicesFixture.h"

namespace {
using ServicesTest = DevicesFixture;

TEST_F(ServicesTest, TheServicesTable) {
    struct Case {
        SHORT services;
        const char* text;
        bool send, connect;
    };
    // The value is matched whole and not bit by bit: 17 (1 + 16) gives both services, but 3 is
    // "Unknown" and disables both buttons although it contains 1.
    const Case cases[] = {
        {1, "Object Push", true, false},
        {16, "File Transfer", false, true},
        {17, "Object Push + File Transfer", true, true},
        {255, "Unknown", false, false},
        {0, "Unknown", false, false},
        {3, "Unknown", false, false},
    };
    for (const Case& c : cases) {
        fake::Reset();
        UseDevices({{u"d", 1, 1, c.services}});
        CQuillonDlg& d = Open();
        // ShowServices(0) writes its text into column 4 of row 0, so that row has to exist first.
        d.m_listDevices.InsertItem(0, "d");
        d.ShowServices(0);
        EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), c.text) << c.services;
        EXPECT_EQ(d.m_btnSend.IsWindowEnabled() != 0, c.send) << c.services;
        EXPECT_EQ(d.m_btnConnect.IsWindowEnabled() != 0, c.connect) << c.services;
        EXPECT_EQ(d.m_nServices, c.services);
        dlg.reset();
    }
}

TEST_F(ServicesTest, AppleIpodRulesByModeAndModel) {
    struct Case {
        SHORT mode;
        LONG model;
        bool send, connect;
    };
    // Services 17 would allow both: the iPod rules take away.
    const Case cases[] = {
        {1, 10, true, true},   {2, 10, true, true},  {4, 10, false, false}, {4, 241, true, true},
        {4, 9, true, true},    {8, 10, true, false}, {8, 12, false, false}, {12, 16, false, false},
        {12, 10, true, false}, {6, 10, true, false}, {10, 12, true, false}, {14, 241, true, false},
    };
    for (const Case& c : cases) {
        fake::Reset();
        UseDevices({{u"iPod", 4, 6, 17, c.model}});
        CQuillonDlg& d = Open();
        d.m_nLibraryMode = c.mode;
        // With -1 there is no row to write to, so only the buttons are checked.
        d.ShowServices(-1);
        EXPECT_EQ(d.m_btnSend.IsWindowEnabled() != 0, c.send)
            << "mode " << c.mode << " model " << c.model;
        EXPECT_EQ(d.m_btnConnect.IsWindowEnabled() != 0, c.connect)
            << "mode " << c.mode << " model " << c.model;
        dlg.reset();
    }
}

TEST_F(ServicesTest, AClickWithoutAMarkEnablesBothAndCallsNothing) {
    CQuillonDlg& d = Open();
    // Opening the dialog makes calls of its own. Clearing the log leaves only those caused by the
    // click.
    script().log.clear();
    d.Send({WM_NOTIFY, NM_CLICK, IDC_DEVICE_LIST});
    EXPECT_TRUE(d.m_btnSend.IsWindowEnabled());
    EXPECT_TRUE(d.m_btnConnect.IsWindowEnabled());
    EXPECT_TRUE(script().log.empty());
}

TEST_F(ServicesTest, DetectingServicesOfTheMarkedDevice) {
    UseDevices({{u"A", 1, 1, 255}, {u"B", 1, 1, 255}});
    CQuillonDlg& d = Open();
    // The first click finds the button disabled and shows nothing, so this box is still waiting
    // for the second one.
    backend.ExpectBox("Please, select the target mobile device.");
    EXPECT_FALSE(Click(IDC_DETECT_SERVICES)) << "disabled until devices are listed";
    // Enabling the button by hand reaches the handler with no row marked, which ends in the
    // warning.
    d.m_btnDetectServices.EnableWindow(TRUE);
    ASSERT_TRUE(Click(IDC_DETECT_SERVICES));
    EXPECT_EQ(backend.Boxes().back().type, MB_OK | MB_ICONEXCLAMATION);

    d.FillDeviceList();
    ASSERT_TRUE(backend.SelectRow(d, IDC_DEVICE_LIST, 1));
    // Starts as true so that the later false also proves that the action ran.
    bool trackedDuring = true;
    script().operations["DetectServices"] = {{{14, 0, 50.0}}};
    script().operations["DetectServices"].actions[0] = [&] {
        trackedDuring = d.m_bTrackConnection;
        // The device and the current answer both change, so the new value holds whether or not the
        // dialog selects the device again.
        Current().services = 1;
        script().answers.services = 1;
    };
    // Drops the calls made while listing and selecting, so the counts below belong to the
    // double-click alone.
    script().log.clear();
    ASSERT_TRUE(backend.DoubleClickRow(d, IDC_DEVICE_LIST, 1));
    EXPECT_FALSE(trackedDuring);
    EXPECT_TRUE(d.m_bTrackConnection);
    EXPECT_EQ(d.m_listDevices.GetItemText(1, 4), "Object Push");
    const auto calls = script().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DetectServices"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "IsConnected"), 0) << "no re-check";
}
}  // namespace

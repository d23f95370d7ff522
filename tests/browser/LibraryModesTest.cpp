/*
 * Checks that clicks on the dialog's four library check boxes keep them in step with
 * m_nLibraryMode, where 1 means folders alone and 2, 4 and 8 are bits that can be combined. A
 * table test puts the dialog into a mode, clicks one box, then compares the value, the four boxes
 * and the calls that reached the scripted component. Another test follows what a click does to the
 * Connect button and to a cell of the device list.
 */
#include "tests/devices/DevicesFixture.h"

namespace {
using LibraryModesTest = DevicesFixture;

// Same order as the expected[] array in the table test, because one index walks both.
constexpr int kBoxes[] = {IDC_FOLDERS, IDC_PLAYLISTS, IDC_PHOTOALBUMS, IDC_TEXTS};

struct Checks {
    bool folders, playlists, photoalbums, texts;
};

// Works on the controls directly, so a case can be prepared without running the click handler.
void SetBoxes(CQuillonDlg& d, Checks c) {
    d.m_chkFolders.SetCheck(c.folders ? BST_CHECKED : BST_UNCHECKED);
    d.m_chkPlaylists.SetCheck(c.playlists ? BST_CHECKED : BST_UNCHECKED);
    d.m_chkPhotoalbums.SetCheck(c.photoalbums ? BST_CHECKED : BST_UNCHECKED);
    d.m_chkTexts.SetCheck(c.texts ? BST_CHECKED : BST_UNCHECKED);
}

TEST_F(LibraryModesTest, AtStartPlaylistsAloneIsChecked) {
    CQuillonDlg& d = Open();
    EXPECT_EQ(d.m_nLibraryMode, 2);
    EXPECT_EQ(d.m_chkPlaylists.GetCheck(), BST_CHECKED);
    for (int id : {IDC_FOLDERS, IDC_PHOTOALBUMS, IDC_TEXTS})
        EXPECT_EQ(static_cast<CButton*>(d.GetDlgItem(id))->GetCheck(), BST_UNCHECKED) << id;
}

TEST_F(LibraryModesTest, EveryClickKeepsTheBoxesAndTheValueTogether) {
    struct Case {
        SHORT before;
        int click;
        SHORT after;
        Checks checks;  // after the click
    };
    // From 2, clicking playlists removes the last bit, and the value falls back to 1 rather than
    // 0. From 12, which is 4 | 8, the same click adds 2 and gives 14. A click on folders drops the
    // whole combination, but folders clicked while alone gives 2, so some box stays checked in
    // each case.
    const Case cases[] = {
        {2, IDC_PLAYLISTS, 1, {true, false, false, false}},
        {2, IDC_PHOTOALBUMS, 6, {false, true, true, false}},
        {1, IDC_TEXTS, 8, {false, false, false, true}},
        {1, IDC_PLAYLISTS, 2, {false, true, false, false}},
        {1, IDC_PHOTOALBUMS, 4, {false, false, true, false}},
        {10, IDC_FOLDERS, 1, {true, false, false, false}},
        {14, IDC_FOLDERS, 1, {true, false, false, false}},
        {1, IDC_FOLDERS, 2, {false, true, false, false}},
        {6, IDC_PLAYLISTS, 4, {false, false, true, false}},
        {6, IDC_PHOTOALBUMS, 2, {false, true, false, false}},
        {14, IDC_TEXTS, 6, {false, true, true, false}},
        {8, IDC_TEXTS, 1, {true, false, false, false}},
        {4, IDC_PHOTOALBUMS, 1, {true, false, false, false}},
        {12, IDC_PLAYLISTS, 14, {false, true, true, true}},
    };
    for (const Case& c : cases) {
        fake::Reset();
        UseDevices({{u"iPod", 4, 6, 17, 10}});
        CQuillonDlg& d = Open();
        d.m_nLibraryMode = c.before;
        // Folders is tested by equality because 1 is not combined with the other bits: 14 is 2 | 4
        // | 8 and checks the last three boxes.
        SetBoxes(d, {c.before == 1, (c.before & 2) != 0, (c.before & 4) != 0, (c.before & 8) != 0});
        // Drops the calls made while the dialog opened, so the count below belongs to the click.
        script().log.clear();
        ASSERT_TRUE(Click(c.click));
        EXPECT_EQ(d.m_nLibraryMode, c.after) << c.before << " click " << c.click;
        const bool expected[] = {c.checks.folders, c.checks.playlists, c.checks.photoalbums,
                                 c.checks.texts};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(static_cast<CButton*>(d.GetDlgItem(kBoxes[i]))->GetCheck() == BST_CHECKED,
                      expected[i])
                << c.before << " click " << c.click << " box " << kBoxes[i];
        const auto calls = script().Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetServices"), 1)
            << "one ShowServices per click: " << c.before << " click " << c.click;
        dlg.reset();
    }
}

TEST_F(LibraryModesTest, AClickDecidesConnectAfreshAndWritesNoCell) {
    UseDevices({{u"iPod", 4, 6, 17, 10}});
    CQuillonDlg& d = Open();
    d.FillDeviceList();
    ASSERT_TRUE(backend.SelectRow(d, IDC_DEVICE_LIST, 0));
    ASSERT_TRUE(d.m_btnConnect.IsWindowEnabled());
    // A click that rewrote the row would overwrite this text, which is read back after both
    // clicks.
    d.m_listDevices.SetItemText(0, 4, "marker");
    ASSERT_TRUE(Click(IDC_TEXTS));  // 2 | 8: a combination cannot connect
    EXPECT_EQ(d.m_nLibraryMode, 10);
    EXPECT_FALSE(d.m_btnConnect.IsWindowEnabled());
    // Folders replaces the combination 10 with the single mode 1, and Connect comes back without
    // the row being selected again.
    ASSERT_TRUE(Click(IDC_FOLDERS));
    EXPECT_EQ(d.m_nLibraryMode, 1);
    EXPECT_TRUE(d.m_btnConnect.IsWindowEnabled());
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), "marker");
}
}  // namespace

// A device that goes away during a handler's wait: the wait's connection
// check shows the device list, and the handler leaves it as it is.
#include <fstream>

#include "tests/browser/BrowserFixture.h"

namespace {
// The tests bring the dialog into its connected view, take the connection away and compare what is
// left with the plain device list. The helpers read the live dialog through `dlg`, so they have to
// run before it is reset.
class DroppedDeviceTest : public BrowserFixture {
  protected:
    // The buttons of the connected view that the device list keeps disabled.
    static constexpr int kItemButtons[] = {
        IDC_COPY_TO, IDC_COPY_FROM, IDC_READ_FILE, IDC_WRITE_FILE, IDC_CREATE,  IDC_RENAME,
        IDC_DELETE,  IDC_ROOT,      IDC_UP,        IDC_DOWN,       IDC_REFRESH, IDC_DISCONNECT};

    // What the device-list layout shows, whatever ran before.
    void ExpectDeviceList(const std::string& where) {
        EXPECT_EQ(dlg->m_bConnected, 0) << where;
        EXPECT_TRUE(dlg->m_listDevices.IsWindowVisible()) << where;
        EXPECT_FALSE(dlg->m_listItems.IsWindowVisible()) << where;
        EXPECT_EQ(dlg->m_listItems.GetItemCount(), 0) << where;
        // The types run parallel to the rows, one entry for each, so they have to be emptied
        // together with them.
        EXPECT_TRUE(dlg->m_arrItemTypes.empty()) << where;
        EXPECT_EQ(dlg->m_editManufacturer.GetWindowText(), "") << where;
        for (const int id : kItemButtons) EXPECT_FALSE(Enabled(id)) << where << ": button " << id;
    }
    // The calls after the first one that starts with `start`.
    std::vector<std::string> CallsAfter(const std::string& start) const {
        const auto calls = fake::TheScript().Calls();
        // Log entries carry their arguments, as in CreateFolder(name), so an operation is found by
        // prefix. One that was never logged gives an empty vector.
        auto at = std::find_if(calls.begin(), calls.end(),
                               [&](const std::string& c) { return c.rfind(start, 0) == 0; });
        // Starting one past the match keeps the operation itself out: the Refresh case expects no
        // further Refresh, though its own click logs one.
        return at == calls.end() ? std::vector<std::string>{}
                                 : std::vector<std::string>(at + 1, calls.end());
    }
};

TEST_F(DroppedDeviceTest, AHandlerWhoseWaitSawTheDeviceGoFillsNothing) {
    TempDir dir;
    const auto source = dir.path() / "source.bin";
    std::ofstream(source) << "some bytes";
    struct Case {
        int button;
        std::string drops;  // the operation during whose wait the device goes
    };
    // Writing a file has two entries because the device can go at two of its waits, on opening the
    // file or on writing a block.
    const Case cases[] = {
        {IDC_ROOT, "GoToRoot"},       {IDC_UP, "GoUp"},
        {IDC_DOWN, "GoDown"},         {IDC_CREATE, "CreateFolder"},
        {IDC_RENAME, "RenameItem"},   {IDC_DELETE, "DeleteItem"},
        {IDC_REFRESH, "Refresh"},     {IDC_COPY_TO, "TransferFile"},
        {IDC_WRITE_FILE, "OpenFile"}, {IDC_WRITE_FILE, "WriteBlock"},
    };
    for (const Case& c : cases) {
        fake::Reset();
        CQuillonDlg& d = ConnectedPhone(
            {{"/", {Folder(u"A")}}, {"/A", {Folder(u"B"), File(u"f")}}, {"/A/B", {File(u"g")}}});
        // Row 0 is folder A. One level down, the up and root buttons have somewhere to go, and row
        // 0 is folder B for the GoDown case.
        Select(0);
        ASSERT_TRUE(Click(IDC_DOWN));
        ASSERT_EQ(d.m_editPath.GetWindowText(), "//Root/A/");
        d.m_editItemName.SetWindowText("name");
        if (c.button == IDC_RENAME || c.button == IDC_DELETE) Select(1);
        if (c.button == IDC_COPY_TO || c.button == IDC_WRITE_FILE)
            backend.ExpectFileDialog(source.string());
        const std::string drops = c.drops;
        // Installed only after the set-up, whose own GoDown would otherwise drop the device in the
        // GoDown case.
        onCall = [this, drops](const std::string& call) {
            if (call.rfind(drops, 0) == 0) SetConnected(0);
            if (call.rfind("WriteBlock", 0) == 0) fake::TheScript().answers.fileState = 2;
        };
        // CallsAfter takes the first match, so the set-up's GoDown and the listing after it must
        // leave the log first.
        script().log.clear();
        ASSERT_TRUE(Click(c.button)) << c.drops;
        ExpectDeviceList(c.drops);
        const auto after = CallsAfter(c.drops);
        for (const char* refill : {"FirstItem", "GetManufacturer", "GetMemoryCount", "Refresh"})
            EXPECT_EQ(std::count(after.begin(), after.end(), refill), 0)
                << c.drops << " " << refill;
        EXPECT_EQ(d.m_nPendingOp, 0) << c.drops;
        // The path still names the level before the operation, even for GoUp and GoToRoot: the
        // handler ends before rewriting it.
        EXPECT_EQ(d.m_editPath.GetWindowText(), "//Root/A/") << c.drops;
        onCall = nullptr;
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << c.drops;
    }
}

// Disconnect pressed while a level is being listed: the listing stops, and
// the item types go with the rows.
TEST_F(DroppedDeviceTest, ADisconnectInsideAListingEndsIt) {
    std::vector<fake::Item> items;
    for (int i = 0; i < 20; ++i) items.push_back(OfType(i % 2 ? 2 : 1, u"item"));
    CQuillonDlg& d = ConnectedPhone({{"/", items}});
    ASSERT_EQ(d.m_arrItemTypes.size(), 20u);
    onCall = [this](const std::string& call) {
        if (call == "Disconnect") SetConnected(0);
    };
    int nextItems = 0;
    script().operations["NextItem"] = {{{8, 0, 0.0}}};
    script().operations["NextItem"].actions[0] = [&] {
        // Posted inside the fifth step, the click is handled within that step's wait, while the
        // listing is still running and well before the 20 items are through.
        if (++nextItems == 5) PostClick(IDC_DISCONNECT);
    };
    script().log.clear();
    ASSERT_TRUE(Click(IDC_REFRESH));
    ExpectDeviceList("disconnected in the listing");
    EXPECT_EQ(Count("NextItem"), 5) << "no item after the one whose wait saw the device go";
}

// Calls ShowDeviceView directly, without a disconnect, so the clearing is shown to belong to the
// view change itself.
TEST_F(DroppedDeviceTest, ADeviceListShownAnyWayHoldsNoItemTypes) {
    CQuillonDlg& d = ConnectedPhone({{"/", {Folder(u"A"), File(u"f")}}});
    ASSERT_EQ(d.m_arrItemTypes.size(), 2u);
    d.m_bConnected = 0;
    d.ShowDeviceView(false);
    EXPECT_EQ(d.m_listItems.GetItemCount(), 0);
    EXPECT_TRUE(d.m_arrItemTypes.empty());
    d.m_bConnected = 1;
    // Showing the connected view lists nothing by itself, so the types stay empty.
    d.ShowDeviceView(true);
    EXPECT_TRUE(d.m_arrItemTypes.empty());
}
}  // namespace

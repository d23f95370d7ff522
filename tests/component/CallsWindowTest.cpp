// The "Component calls" window on the headless backend: opened from the
// system menu, live, filtered, copied and saved, and closed without loss.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "component/CallsDlg.h"
#include "component/Trace.h"
#include "platform/com/Bstr.h"
#include "res/Resource.h"
#include "tests/support/DialogFixture.h"
#include "tests/support/FileSizeLimit.h"

namespace {
// Fixture for the calls window. The trace runs from before the dialog opens until after it is torn
// down, so the rows cover the whole life of the component. OpenCalls and Copy drive the dialog,
// and Shown reads back what the list holds.
class CallsWindowTest : public DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // Started before any test calls Open(), because a component created while the trace is off
        // is not traced. That is why the creation can be the first row.
        calltrace::Start();
    }
    void TearDown() override {
        // The dialog goes first, while the trace is still running. Stopping the trace earlier
        // would pull it away from a component and a window that still use it.
        DialogFixture::TearDown();
        calltrace::Stop();
    }
    CCallsDlg& OpenCalls(CQuillonDlg& d) {
        // Goes through the system command, as a choice in the menu does. The window object stays
        // with the dialog in m_pCallsDlg, so a second call after closing returns the same object.
        d.SendMessage(WM_SYSCOMMAND, IDM_COMPONENT_CALLS);
        EXPECT_TRUE(d.m_pCallsDlg) << "the system command opened no window";
        return *d.m_pCallsDlg;
    }
    static std::vector<std::string> Shown(const CCallsDlg& calls) {
        std::vector<std::string> lines;
        // Reads the rows of the list control, not the lines of the trace, so the result follows
        // the filter and stays as it was once the window is closed.
        for (int i = 0; i < calls.m_listCalls.GetCount(); ++i)
            lines.push_back(calls.m_listCalls.GetText(i));
        return lines;
    }
    // Runs one copy that fails: the call itself is accepted, one poll sees it at 50 percent, and
    // it then ends with result 83. It adds two lines to the trace, the TransferFile call and the
    // wait for it.
    void Copy(CQuillonDlg& d) {
        d.m_bTrackConnection = false;
        script().operations["TransferFile"] = {{{12, 19, 50.0}}, 83};
        script().options["LastFailure"] = u"File exists: /song.mp3";
        d.m_spDevice->TransferFile(_bstr_t("/tmp/song.mp3").get(), _bstr_t("song.mp3").get(), 1,
                                   255);
        // Has to be queued before the wait, because the box comes up inside WaitForOperation.
        backend.ExpectBox("Error: This file already exists.");
        d.WaitForOperation();
    }
};

TEST_F(CallsWindowTest, TheSystemMenuOffersItBelowAboutWithACommandOutsideTheAboutRange) {
    CQuillonDlg& d = Open();
    const auto& items = d.SystemMenu().Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].command, IDM_ABOUTBOX);
    EXPECT_EQ(items[2].text, "Com&ponent calls...");
    // Windows uses the low four bits of a system command itself, so handlers mask them off with
    // 0xFFF0. An identifier with any of those bits set would no longer match after the mask.
    EXPECT_EQ(items[2].command & 0xFFF0, items[2].command);
    // Under that mask 16 to 31 all become 16: 0x1F & 0xFFF0 is 0x10. A command in this span would
    // be taken for that one.
    EXPECT_FALSE(items[2].command >= 16 && items[2].command <= 31);
    EXPECT_TRUE(backend.ScriptDone()) << "the About box did not open";
    OpenCalls(d);
}

TEST_F(CallsWindowTest, ItShowsWhatCameBeforeAndWhatComesLiveWithFailuresMarked) {
    CQuillonDlg& d = Open();
    CCallsDlg& calls = OpenCalls(d);
    auto lines = Shown(calls);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("CoCreateInstance(clsid=MobileDevice"), std::string::npos) << lines[0];
    // Taken after opening, so the rows that were there before are not counted as live ones.
    const int before = calls.m_listCalls.GetCount();
    Copy(d);
    lines = Shown(calls);
    ASSERT_EQ(lines.size(), static_cast<size_t>(before) + 2) << "the copy's call and its wait";
    EXPECT_NE(lines.back().find("wait for TransferFile"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("reason \"File exists: /song.mp3\""), std::string::npos);
    // The failure belongs to the wait, which reads result 83. The TransferFile row above it stays
    // unmarked, since starting the copy succeeded.
    EXPECT_TRUE(calls.m_listCalls.IsMarked(calls.m_listCalls.GetCount() - 1));
    EXPECT_FALSE(calls.m_listCalls.IsMarked(calls.m_listCalls.GetCount() - 2));
}

TEST_F(CallsWindowTest, TheFilterKeepsOperationsAndWaitsOnly) {
    CQuillonDlg& d = Open();
    CCallsDlg& calls = OpenCalls(d);
    Copy(d);
    LONG count = 0;
    d.m_spDevice->GetDeviceCount(&count);
    // Counted with the filter off, after a copy and an accessor call, as the base for the count at
    // the end.
    const int all = calls.m_listCalls.GetCount();
    ASSERT_TRUE(backend.Click(calls, IDC_CALLS_OPERATIONS_ONLY));
    ASSERT_EQ(calls.m_chkOperationsOnly.GetCheck(), BST_CHECKED);
    const auto lines = Shown(calls);
    // What is left is the copy's call and its wait. The creation of the component and the
    // GetDeviceCount call are both filtered out.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("TransferFile("), std::string::npos);
    EXPECT_NE(lines[1].find("wait for TransferFile"), std::string::npos);
    d.m_spDevice->GetDeviceCount(&count);
    EXPECT_EQ(calls.m_listCalls.GetCount(), 2) << "an accessor does not show while filtered";
    backend.Click(calls, IDC_CALLS_OPERATIONS_ONLY);
    ASSERT_EQ(calls.m_chkOperationsOnly.GetCheck(), BST_UNCHECKED);
    // One more than before the filter: the accessor called while filtered was kept in the trace
    // and hidden only in the list, so clearing the box brings it back.
    EXPECT_EQ(calls.m_listCalls.GetCount(), all + 1);
}

TEST_F(CallsWindowTest, CopyAndSaveGiveTheShownLinesAsText) {
    CQuillonDlg& d = Open();
    CCallsDlg& calls = OpenCalls(d);
    Copy(d);
    ASSERT_TRUE(backend.Click(calls, IDC_CALLS_COPY));
    EXPECT_EQ(backend.ClipboardText(), calls.ShownText());
    EXPECT_NE(backend.ClipboardText().find("result 83 \"This file already exists.\""),
              std::string::npos);
    TempDir dir;
    const std::string path = (dir.path() / "calls.txt").string();
    // The answer is queued first, because the click opens the file dialog and needs it there.
    backend.ExpectFileDialog(path);
    ASSERT_TRUE(backend.Click(calls, IDC_CALLS_SAVE));
    ASSERT_EQ(backend.FileDialogs().size(), 1u);
    EXPECT_FALSE(backend.FileDialogs()[0].open);
    EXPECT_EQ(backend.FileDialogs()[0].initialFileName, "quillon-calls.txt");
    std::ifstream in(path);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, calls.ShownText());

    // A folder that cannot be written is said so, and nothing else happens.
    backend.ExpectFileDialog((dir.path() / "no-such-folder" / "calls.txt").string());
    // The box names the full path and the system's reason, here the text for a missing parent
    // folder.
    backend.ExpectBox("The calls could not be saved in " +
                      (dir.path() / "no-such-folder" / "calls.txt").string() +
                      ": No such file or directory.");
    backend.Click(calls, IDC_CALLS_SAVE);
}

// Saving over an earlier file on a disk that fills up says so and keeps the
// earlier file whole: nothing of it is lost to a save that did not happen.
TEST_F(CallsWindowTest, ASaveThatFailsKeepsTheFileItWouldHaveReplaced) {
    CQuillonDlg& d = Open();
    CCallsDlg& calls = OpenCalls(d);
    Copy(d);
    TempDir dir;
    const auto path = dir.path() / "calls.txt";
    const std::string earlier(100, 'e');
    std::ofstream(path) << earlier;
    // Makes sure the limit below really bites: the new text must be longer than 150 bytes, or the
    // save would succeed and the test would prove nothing.
    ASSERT_GT(calls.ShownText().size(), 200u);
    backend.ExpectFileDialog(path.string());
    backend.ExpectBox("The calls could not be saved in " + path.string() + ": File too large.");
    {
        // 150 lies between the 100 bytes of the earlier file and the 200 or more of the new text,
        // so writing starts and fails partway. The block lifts the limit again before the results
        // are read.
        FileSizeLimit full(150);
        backend.Click(calls, IDC_CALLS_SAVE);
    }
    EXPECT_TRUE(backend.ScriptDone());
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              earlier);
    // Counts every entry in the folder, so a partly written file left beside calls.txt would show
    // up as a second one.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "nothing of the failed save is left";
}

TEST_F(CallsWindowTest, ClosingLosesNothingOfTheDialogNorOfTheTrace) {
    CQuillonDlg& d = Open();
    CCallsDlg& calls = OpenCalls(d);
    const int before = calls.m_listCalls.GetCount();
    ASSERT_TRUE(backend.Click(calls, IDCANCEL));
    EXPECT_TRUE(calls.IsEnded());
    EXPECT_FALSE(d.IsEnded()) << "closing the calls window left the main window alone";
    Copy(d);
    EXPECT_EQ(d.m_nLastError, 83) << "the dialog went on as before";
    // The copy made while the window was closed added two lines to the trace, but the closed list
    // did not follow.
    EXPECT_EQ(calls.m_listCalls.GetCount(), before) << "a closed window reads nothing";
    CCallsDlg& again = OpenCalls(d);
    EXPECT_EQ(&again, &calls);
    EXPECT_FALSE(again.IsEnded());
    // The same window object reads the trace afresh on opening, so the two lines it missed appear.
    EXPECT_EQ(again.m_listCalls.GetCount(), before + 2) << "opened again, it shows everything";
}

TEST_F(CallsWindowTest, ItKeepsTheLastHundredThousandLines) {
    CQuillonDlg& d = Open();
    CCallsDlg& calls = OpenCalls(d);
    calltrace::Trace& trace = *calltrace::Current();
    // Runs ten past the limit with the window open, so trace and list both have to drop their
    // oldest lines as new ones arrive.
    for (int i = 0; i < 100010; ++i)
        trace.Add(calltrace::LineKind::Call, false, 0, "line " + std::to_string(i));
    EXPECT_EQ(trace.Lines().size(), 100000u);
    EXPECT_EQ(calls.m_listCalls.GetCount(), 100000);
    EXPECT_NE(calls.m_listCalls.GetText(99999).find("line 100009"), std::string::npos);
    EXPECT_NE(calls.m_listCalls.GetText(0).find("line 10"), std::string::npos);
    backend.Click(calls, IDCANCEL);
    OpenCalls(d);
    // Closing and reopening fills the list from the trace, a different path from live adding, and
    // it must end at the same count.
    EXPECT_EQ(calls.m_listCalls.GetCount(), 100000);
    EXPECT_NE(calls.m_listCalls.GetText(0).find("line 10"), std::string::npos);
}
}  // namespace

// The call trace, seen through the scripted component: what the dialog asks
// and what comes back, one line per call, a wait or a listing folded.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "component/Trace.h"
#include "component/TraceText.h"
#include "platform/com/Bstr.h"
#include "tests/support/DialogFixture.h"

namespace {
// Fixture that reads the trace as text. A Capture collects the lines while a test drives the
// component through the dialog's own pointer, and Lines() hands over what has gathered and empties
// it, so tests call it once to discard the noise of opening and again to get the lines they check.
class TraceTest : public DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // Starts the trace before any Open(), so the component is created under it, and attaches
        // the capture to the trace that Start returns.
        capture = std::make_unique<calltrace::Capture>(calltrace::Start());
    }
    void TearDown() override {
        DialogFixture::TearDown();  // releases the component, which the trace notes
        // The capture was built on the trace, so it goes before the trace is stopped.
        capture.reset();
        calltrace::Stop();
    }
    // The lines written since the last call, without their times.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (std::string line : capture->Take()) {
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            // rfind with position 0 can match only at the start, so a result of 0 means "starts
            // with". The tests below use the same form.
            EXPECT_EQ(line.rfind('+', 0), 0u) << "every line starts with its time: " << line;
            // Cuts at the first "ms  ", which ends the time: in "+1.2 ms  GoUp()" it is found at
            // 5, and 5 + 4 is where the text begins. A later duration in the line is not reached.
            lines.push_back(line.substr(line.find("ms  ") + 4));
        }
        return lines;
    }
    // Counts lines that hold the text, not how often it occurs: a line holding it twice counts
    // once.
    static size_t CountWith(const std::vector<std::string>& lines, const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
    // Drops the durations "  (0.004 ms)" so a line can be compared whole.
    static std::string Untimed(std::string line) {
        // Searches from the end, so similar text in an argument is left alone. "GoUp() = busy
        // (0x800700AA)  (0.004 ms)  [FAILED]" loses just the duration: the code in brackets has
        // one space before it, not two. A line without a duration comes back unchanged.
        if (const size_t at = line.rfind("  ("); at != std::string::npos) {
            const size_t end = line.find(" ms)", at);
            // The 4 is the length of " ms)", so the closing bracket goes too, while anything after
            // it, such as the failure mark, stays.
            if (end != std::string::npos) line.erase(at, end + 4 - at);
        }
        return line;
    }
    std::unique_ptr<calltrace::Capture> capture;
};

TEST_F(TraceTest, EveryCallIsOneLineWithItsArgumentsResultAndOutValues) {
    CQuillonDlg& d = Open();
    // Throws away the lines written while the dialog opened, so the next Lines() starts with the
    // calls made here.
    Lines();
    script().answers.deviceName = u"K800i";
    script().answers.deviceCount = 3;
    script().answers.services = 17;
    // Cleared at the same point as the trace, so both counts at the end cover the same six calls.
    script().log.clear();
    _variant_t five;
    five.vt = VT_I4;
    five.lVal = 5;
    d.m_spDevice->SetOption(_bstr_t("itemNum").get(), five);
    LONG count = 0;
    d.m_spDevice->GetDeviceCount(&count);
    d.m_spDevice->SelectDevice(2);
    _bstr_t name;
    d.m_spDevice->GetDeviceName(name.GetAddress());
    SHORT services = 0;
    d.m_spDevice->GetServices(&services);
    d.m_spDevice->CancelTransfer();

    const std::vector<std::string> lines = Lines();
    std::vector<std::string> untimed;
    for (const auto& line : lines) untimed.push_back(Untimed(line));
    // Arguments stand in the brackets, the result after "=", and out values after "->". A call
    // without out values ends at its result.
    EXPECT_EQ(untimed, (std::vector<std::string>{
                           "SetOption(name=\"itemNum\", value=VT_I4 5) = S_OK",
                           "GetDeviceCount() = S_OK -> count=3",
                           "SelectDevice(index=2) = S_OK",
                           "GetDeviceName() = S_OK -> name=\"K800i\"",
                           "GetServices() = S_OK -> services=17",
                           "CancelTransfer() = S_OK",
                       }));
    // Compares with the component's own log, so a call left out of the trace, or one that the
    // tracing itself added, would both be noticed.
    EXPECT_EQ(lines.size(), script().log.size()) << "one line per call the component saw";
    for (const auto& line : lines) EXPECT_NE(line.find(" ms)"), std::string::npos) << line;
}

TEST_F(TraceTest, AWaitIsOneLineWithEachChangeOfOperationAndPhase) {
    CQuillonDlg& d = Open();
    d.m_bTrackConnection = false;
    // Four scripted polls, then idle with result 0. The operation and phase numbers 6/16 and 6/17
    // come out as CONNECT/Connect and CONNECT/Handshake.
    script().operations["Connect"] = {{{6, 16, 10.0}, {6, 16, 20.0}, {6, 17, 60.0}, {6, 17, 99.5}},
                                      0};
    Lines();
    d.m_spDevice->Connect(1);
    d.WaitForOperation();
    const auto lines = Lines();
    // One line for Connect and one for the whole wait, however many polls it took.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Untimed(lines[0]), "Connect(mode=1) = S_OK");
    EXPECT_EQ(lines[1].rfind("wait for Connect: ", 0), 0u) << lines[1];
    // Five polls: the four scripted steps and the one that finds the component idle.
    EXPECT_NE(lines[1].find(" ms, 5 polls; CONNECT/Connect at +"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(", CONNECT/Handshake at +"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(", IDLE at +"), std::string::npos) << lines[1];
    // The progress is the last one seen before idle, 99.5 of 10, 20, 60 and 99.5.
    EXPECT_NE(lines[1].find("; progress 99.5; result 0"), std::string::npos) << lines[1];
    EXPECT_EQ(CountWith(lines, "CONNECT/Connect"), 1u) << "an unchanged phase is not written again";
    EXPECT_EQ(CountWith(lines, "[FAILED]"), 0u);
}

TEST_F(TraceTest, AFailingWaitNamesItsResultAndTheComponentsReason) {
    CQuillonDlg& d = Open();
    d.m_bTrackConnection = false;
    // One answer of the component to the LastFailure option and the reason the line should give
    // for it. Missing and empty both mean that the line has no reason part.
    struct Case {
        std::map<std::string, std::u16string> options;
        std::string reason;  // empty: the line says none
    };
    const Case cases[] = {
        {{{"LastFailure", u"No space left on device: /big.bin"}},
         "; reason \"No space left on device: /big.bin\""},
        {{}, ""},  // a component that does not know the option
        {{{"LastFailure", u""}}, ""},
    };
    for (const Case& c : cases) {
        // Replaces the whole map, so the reason of the case before cannot carry over into this
        // one.
        script().options = c.options;
        script().operations["Connect"] = {{{12, 19, 40.0}}, 28};
        // Drops what the previous case left, so each case checks exactly its own two lines.
        Lines();
        d.m_spDevice->Connect(1);
        backend.ExpectBox("Error: Device memory is full.");
        d.WaitForOperation();
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
        // The result carries the same sentence as the box shown to the user, without its "Error: "
        // prefix.
        EXPECT_NE(lines[1].find("; result 28 \"Device memory is full.\""), std::string::npos)
            << lines[1];
        EXPECT_NE(lines[1].find("[FAILED]"), std::string::npos) << lines[1];
        if (c.reason.empty())
            EXPECT_EQ(lines[1].find("reason"), std::string::npos) << lines[1];
        else
            EXPECT_NE(lines[1].find(c.reason), std::string::npos) << lines[1];
    }
}

TEST_F(TraceTest, FailingHresultsAndNullOutValuesAreNamed) {
    CQuillonDlg& d = Open();
    // The component turns GoUp down with a failing HRESULT, so this call fails by itself, unlike
    // an operation that is accepted and fails later in its wait.
    script().refused = {"GoUp"};
    script().answers.itemPath.clear();
    fake::Item folder;
    folder.name = u"A";
    script().levels["/"] = {folder};
    Lines();
    d.m_spDevice->GoUp();
    _bstr_t path;
    d.m_spDevice->GetItemPath(path.GetAddress());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Untimed(lines[0]), "GoUp() = busy (0x800700AA)  [FAILED]");
    // A null string is written as a bare null, without quotes, so it cannot be confused with a
    // string that holds the word. The call succeeded, so the line has no failure mark.
    EXPECT_EQ(Untimed(lines[1]), "GetItemPath() = S_OK -> path=null");
}

TEST_F(TraceTest, NoCharacterOfAStringCanBreakTheLine) {
    CQuillonDlg& d = Open();
    Lines();
    // Mixes what could break a line or confuse a terminal: newline, return, tab, escape, delete,
    // quotes, a backslash, and the Unicode line breaks U+0085, U+2028 and U+2029. The é is there
    // as an ordinary character that must survive.
    const std::string nasty =
        "two\nlines\r\tand \x1b[31mred\x7f \"quoted\" back\\slash \u0085\u2028\u2029 é";
    d.m_spDevice->CreateFolder(_bstr_t(nasty).get());
    // The same for text that comes back from the component, since out values are written to the
    // line as well.
    script().answers.deviceName = u"line\nbreak";
    _bstr_t name;
    d.m_spDevice->GetDeviceName(name.GetAddress());
    const auto lines = Lines();  // checks that no line holds a newline
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Untimed(lines[0]),
              "CreateFolder(name=\"two\\nlines\\r\\tand \\x1b[31mred\\x7f \\\"quoted\\\" "
              "back\\\\slash \\u0085\\u2028\\u2029 é\") = S_OK");
    EXPECT_EQ(Untimed(lines[1]), "GetDeviceName() = S_OK -> name=\"line\\nbreak\"");
}

TEST_F(TraceTest, AListingOfALevelIsOneLineWithItsItems) {
    CQuillonDlg& d = Open();
    d.m_bTrackConnection = false;
    // Set directly in place of a real connection, so that no Connect lines enter the trace.
    d.m_bConnected = 1;
    for (const char16_t* name : {u"Music", u"a.mp3", u"b.mp3", u"c.mp3"}) {
        fake::Item item;
        // Music gets type 1 and the three mp3 names type 2.
        item.type = name[0] == u'M' ? 1 : 2;
        item.name = name;
        script().levels["/"].push_back(item);
    }
    script().answers.category = 1;
    Lines();
    // Listing makes many calls and one wait per step, all of which must fold into a single line.
    d.FillItemList();
    const auto lines = Lines();
    // Selecting the first row afterwards asks the connection type, on a line of its own.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Untimed(lines[1]), "GetConnectionType() = S_OK -> type=0");
    EXPECT_EQ(lines[0].rfind("listing of the level: 4 items in ", 0), 0u) << lines[0];
    // Five waits for four items, one more than there are items. An empty level follows the same
    // count, with its single wait.
    EXPECT_NE(lines[0].find(" ms per item; 5 waits"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("; result 0"), std::string::npos) << lines[0];
    EXPECT_EQ(d.m_listItems.GetItemCount(), 4) << "the dialog listed as before";

    // The same dialog now lists an empty level, which ends with a result other than 0.
    script().levels["/"].clear();
    d.FillItemList();
    const auto empty = Lines();
    // The listing ends with the first wait; the category is read after it.
    ASSERT_EQ(empty.size(), 2u) << ::testing::PrintToString(empty);
    EXPECT_EQ(Untimed(empty[1]), "GetCategory() = S_OK -> category=1");
    EXPECT_NE(empty[0].find("0 items in"), std::string::npos) << empty[0];
    // Result 48 is how the end of an empty level is reported. The line explains it, and it is not
    // marked as failed, in agreement with IsFailure(48) further down.
    EXPECT_NE(empty[0].find("result 48 (an empty level)"), std::string::npos) << empty[0];
    EXPECT_EQ(empty[0].find("[FAILED]"), std::string::npos) << "an empty level is no failure";
}

TEST_F(TraceTest, ATransferSaysTheBytesMovedAndTheSpeed) {
    CQuillonDlg& d = Open();
    d.m_bTrackConnection = false;
    TempDir dir;
    const std::string local = (dir.path() / "song.mp3").string();
    // A real file, because the script gives no size: the 250000 bytes in the wait line match the
    // length of this file.
    std::ofstream(local) << std::string(250000, 'x');
    script().operations["TransferFile"] = {{{12, 19, 50.0}, {12, 19, 100.0}}, 0};
    Lines();
    d.m_spDevice->TransferFile(_bstr_t(local).get(), _bstr_t("song.mp3").get(), 1, 255);
    d.WaitForOperation();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("destination=\"song.mp3\", direction=1, reserved=255"),
              std::string::npos);
    EXPECT_NE(lines[1].find("COPY/Send file data at +"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("; 250000 bytes, "), std::string::npos) << lines[1];
    // The unit alone is checked, since the speed depends on how long the run took.
    EXPECT_NE(lines[1].find(" MB/s"), std::string::npos) << lines[1];
}

TEST_F(TraceTest, TheBlocksOfAnOpenFileAreOneLineWithTheirBytesAndSpeed) {
    CQuillonDlg& d = Open();
    d.m_bTrackConnection = false;
    // The blocks add up to 65536 + 65536 + 1000 = 132072 bytes, the total expected in the folded
    // line. The short last block shows that real sizes are summed, not a count times a fixed size.
    script().blocks = {
        {std::vector<BYTE>(65536, 1)}, {std::vector<BYTE>(65536, 2)}, {std::vector<BYTE>(1000, 3)}};
    // One busy step, then idle, so each wait takes two polls and three blocks take six.
    script().operations["ReadBlock"] = {{{18, 23, 50.0}}, 0};
    Lines();
    d.m_spDevice->OpenFile(_bstr_t("song.mp3").get(), 2, 0);
    d.WaitForOperation();
    // Reads block by block with the accessor calls that go with each. None of these calls may end
    // the folding, or there would be several block lines.
    for (int i = 0; i < 3; ++i) {
        d.m_spDevice->ReadBlock();
        d.WaitForOperation();
        LONG code = -1;
        d.m_spDevice->GetErrorCode(&code);
        SAFEARRAY* raw = nullptr;
        d.m_spDevice->GetBlock(&raw);
        // Takes over the array that GetBlock handed out, which under COM belongs to the caller,
        // and frees it at the end of each round.
        const com::UniqueSafeArray block{raw};
        LONG state = 0;
        d.m_spDevice->GetFileState(&state);
    }
    // A call of another kind ends the run of blocks, so the folded line is written before the line
    // for CloseFile.
    d.m_spDevice->CloseFile();
    d.WaitForOperation();
    const auto lines = Lines();
    // OpenFile and its wait, the folded blocks, then CloseFile and its wait.
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(Untimed(lines[0]), "OpenFile(name=\"song.mp3\", mode=2, size=0) = S_OK");
    EXPECT_EQ(lines[1].rfind("wait for OpenFile: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("blocks of the open file: 3 ReadBlock, 132072 bytes in ", 0), 0u)
        << lines[2];
    EXPECT_NE(lines[2].find(" MB/s; 3 waits, 6 polls, 15 calls; result 0"), std::string::npos)
        << lines[2];
    EXPECT_EQ(Untimed(lines[3]), "CloseFile() = S_OK");
    EXPECT_EQ(lines[4].rfind("wait for CloseFile: ", 0), 0u) << lines[4];
}

// A wait that gives up at the stall limit is written when it gives up, as
// given up, and what follows is not folded into it.
TEST_F(TraceTest, AWaitGivenUpAtTheStallLimitIsWrittenWhenItGivesUp) {
    CQuillonDlg& d = Open();
    d.m_bTrackConnection = false;
    // The trailing true keeps the operation from ever finishing: it stays at 6/17 with progress
    // 0.0, so the wait sees no change until its limit.
    script().operations["Connect"] = {{{6, 17, 0.0}}, 0, true};
    Lines();
    d.m_spDevice->Connect(0);
    backend.ExpectBox("MobileDevice component is busy. Operation failed.");
    // Returns false when it gives up, after showing the queued box. The lines are read straight
    // afterwards, which shows that the wait was written by then and not at the next call.
    EXPECT_FALSE(d.WaitForOperation());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1].rfind("wait for Connect: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" 12000 polls; CONNECT/Handshake at +"), std::string::npos) << lines[1];
    // All 12000 polls saw the same state, so the line names the one phase and then says why the
    // wait ended.
    EXPECT_NE(lines[1].find("given up after 12000 polls without progress"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find("[FAILED]"), std::string::npos) << lines[1];

    // The next operation's wait is a line of its own, and nothing of the
    // given-up one is left to be written when the component goes.
    script().operations["Disconnect"] = {{{7, 20, 50.0}}, 0};
    // A leftover from the stalled wait would show here as extra polls or as the wrong operation
    // name.
    d.m_spDevice->Disconnect();
    d.WaitForOperation();
    const auto next = Lines();
    ASSERT_EQ(next.size(), 2u) << ::testing::PrintToString(next);
    EXPECT_EQ(next[1].rfind("wait for Disconnect: ", 0), 0u) << next[1];
    // One scripted step and the idle poll. Had the old wait still been open, its 12000 would be in
    // this number.
    EXPECT_NE(next[1].find(" 2 polls;"), std::string::npos) << next[1];
    d.m_spDevice = nullptr;
    // Exactly one line: no wait was still open when the component was released.
    EXPECT_EQ(Lines(), std::vector<std::string>{"component released"});
}

TEST_F(TraceTest, ReleasingTheComponentIsWrittenAndWhatWasOpenWithIt) {
    CQuillonDlg& d = Open();
    // Never finishes, so the wait is still open when the component goes.
    script().operations["Connect"] = {{{6, 16, 10.0}}, 0, true};
    Lines();
    d.m_spDevice->Connect(0);
    LONG operation = 0;
    // A single poll is enough to open a wait in the trace. Nothing reads the result after it.
    d.m_spDevice->GetOperation(&operation);
    // Dropping the dialog's pointer releases the component, and the trace has to write the open
    // wait before it notes the release.
    d.m_spDevice = nullptr;
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[1].find("wait for Connect: "), std::string::npos) << lines[1];
    // Says that no result was read, where a made-up 0 would look like success.
    EXPECT_NE(lines[1].find("no result read"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "component released");
}

TEST_F(TraceTest, ACreationIsWrittenWithItsResult) {
    // Must come before Open(), which creates the component and shows the box when that fails.
    Unregister();
    backend.ExpectBox("Tessaro.dll not registered!");
    Open();
    // Nothing is discarded first here, because the line under test is written by Open() itself.
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("CoCreateInstance(clsid=MobileDevice, iid=", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("= REGDB_E_CLASSNOTREG (0x80040154)  [FAILED]"), std::string::npos);
}

// Off, nothing stands between the dialog and the component: a trace started
// later sees none of the calls on a component made before.
TEST(TraceOff, AComponentMadeWhileTheTraceIsOffIsNotWrapped) {
    ui::SetResources(&QuillonResources());
    ScopedRegistry registry;
    HeadlessBackend backend;
    fake::Reset();
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
    // The test needs the trace to be off at this point; one left running by an earlier test would
    // wrap the component.
    ASSERT_EQ(calltrace::Current(), nullptr);
    IMobileDevicePtr device;
    CoInitialize(nullptr);
    ASSERT_EQ(device.CreateInstance(CLSID_MobileDevice), S_OK);
    {
        // Starts the trace after the component exists. The inner block makes the capture go before
        // the trace is stopped.
        calltrace::Capture capture(calltrace::Start());
        LONG count = 0;
        device->GetDeviceCount(&count);
        // Released while the capture is still listening, so a release line would be caught as well
        // as a call line.
        device = nullptr;
        EXPECT_TRUE(capture.Take().empty());
    }
    calltrace::Stop();
}
}  // namespace

namespace {
// Each line is in the file as soon as it is written, so a program that dies
// leaves every line before its end.
TEST(TraceFile, EachLineIsInTheFileAsSoonAsItIsWritten) {
    // A trace of its own, not the one from Start(), so no lines but those added here can reach the
    // file.
    calltrace::Trace trace;
    TempDir dir;
    const std::string path = (dir.path() / "calls.txt").string();
    std::string problem;
    const auto reader = calltrace::OpenFileReader(trace, path, problem);
    ASSERT_NE(reader, nullptr) << problem;
    // Opens the file anew each time while the writer still has it open. Text held back in the
    // writer's buffer would be missing from what it returns.
    const auto read = [&] {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Times have one decimal. 1.25 is exact in binary and so a true tie, which goes to the even
    // digit: 1.2, not 1.3.
    trace.Add(calltrace::LineKind::Call, false, 1.25, "GetDeviceCount() = S_OK -> count=1");
    EXPECT_EQ(read(), "+1.2 ms  GetDeviceCount() = S_OK -> count=1\n");
    // The true flag is what adds "  [FAILED]" at the end; the text passed in does not hold it.
    trace.Add(calltrace::LineKind::Wait, true, 12.0, "wait: 10.1 ms, 1 poll; result 28");
    EXPECT_EQ(read(),
              "+1.2 ms  GetDeviceCount() = S_OK -> count=1\n"
              "+12.0 ms  wait: 10.1 ms, 1 poll; result 28  [FAILED]\n");

    // On failure the result is null and the reason goes to problem, with the path at its end.
    EXPECT_EQ(calltrace::OpenFileReader(trace, (dir.path() / "no" / "x.txt").string(), problem),
              nullptr);
    EXPECT_EQ(problem, "No such file or directory: " + (dir.path() / "no" / "x.txt").string());
}
}  // namespace

namespace {
// A trace file whose reader went away (a FIFO or a pipe the tester closed)
// stops the trace file, never the program: SIGPIPE would end it.
TEST(TraceFile, AReaderThatGoesAwayStopsTheFileNotTheProgram) {
    calltrace::Trace trace;
    TempDir dir;
    const std::string path = (dir.path() / "calls.fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opened before the writer, since a FIFO without a reader is refused. O_NONBLOCK lets this
    // open return at once, where a plain one would wait for a writer and hang the test.
    const int reading = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reading, 0);
    std::string problem;
    const auto reader = calltrace::OpenFileReader(trace, path, problem);
    ASSERT_NE(reader, nullptr) << problem;
    trace.Add(calltrace::LineKind::Call, false, 1.0, "GetDeviceCount() = S_OK -> count=1");
    char got[128] = {};
    const ssize_t n = ::read(reading, got, sizeof got - 1);
    // read gives -1 on an error, so the length is used only when it is above 0.
    EXPECT_EQ(std::string(got, n > 0 ? size_t(n) : 0u),
              "+1.0 ms  GetDeviceCount() = S_OK -> count=1\n");
    ::close(reading);
    // The default action of SIGPIPE ends the process here.
    trace.Add(calltrace::LineKind::Call, false, 2.0, "GetDeviceCount() = S_OK -> count=1");
    // The line before already met the closed pipe. This one checks that a stopped file stays quiet
    // on later lines too.
    trace.Add(calltrace::LineKind::Call, false, 3.0, "GetDeviceCount() = S_OK -> count=1");
    sigset_t pending;
    // Holding the signal back while writing would also keep the program alive, but it could leave
    // SIGPIPE pending, to strike once it is let through. The pending set shows whether that
    // happened.
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_NE(sigismember(&pending, SIGPIPE), 1) << "no SIGPIPE is left waiting for the program";
    // All three lines count as written to the trace, although only the first reached the FIFO.
    EXPECT_EQ(trace.Written(), 3u) << "the trace itself goes on";
}
}  // namespace

namespace {
// A FIFO nobody reads yet is refused at once, saying so, where opening it
// would hold the program before its window; one with a reader is written.
TEST(TraceFile, AFifoWithoutAReaderIsRefusedAtOnce) {
    calltrace::Trace trace;
    TempDir dir;
    const std::string path = (dir.path() / "calls.fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string problem;
    // Called with no reader on the FIFO. A blocking open for writing would stop the test right
    // here.
    EXPECT_EQ(calltrace::OpenFileReader(trace, path, problem), nullptr);
    EXPECT_EQ(problem, "nothing reads the FIFO " + path + " (start its reader first)");

    // With a reader present the same path is accepted, so the refusal hangs on the missing reader
    // and not on the file being a FIFO.
    const int reading = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reading, 0);
    const auto reader = calltrace::OpenFileReader(trace, path, problem);
    ASSERT_NE(reader, nullptr) << problem;
    trace.Add(calltrace::LineKind::Call, false, 1.0, "GetDeviceCount() = S_OK -> count=1");
    char got[128] = {};
    const ssize_t n = ::read(reading, got, sizeof got - 1);
    EXPECT_EQ(std::string(got, n > 0 ? size_t(n) : 0u),
              "+1.0 ms  GetDeviceCount() = S_OK -> count=1\n");
    ::close(reading);
}
}  // namespace

namespace {
TEST(TraceText, HresultsAndVariantsByName) {
    // Success codes are written by name alone and known failures by name with their hex value. A
    // code without a name falls back to the hex value, as 0x80041234 does.
    const std::pair<HRESULT, std::string> hresults[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_POINTER, "E_POINTER (0x80004003)"},
        {E_INVALIDARG, "E_INVALIDARG (0x80070057)"},
        {MakeHresult(0x800700AAu), "busy (0x800700AA)"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG (0x80040154)"},
        {MakeHresult(0x80041234u), "0x80041234"},
    };
    for (const auto& [hr, text] : hresults) EXPECT_EQ(calltrace::HresultText(hr), text);

    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(calltrace::VariantText(v), "VT_EMPTY");
    v.vt = VT_I2;
    v.iVal = -3;
    EXPECT_EQ(calltrace::VariantText(v), "VT_I2 -3");
    v.vt = VT_BSTR;
    // A null BSTR is valid and must be written without reading through the pointer.
    v.bstrVal = nullptr;
    EXPECT_EQ(calltrace::VariantText(v), "VT_BSTR null");
    // An unknown type is written as its number in decimal, 0x4242 being 16962, and without a
    // value, since nothing says which member of the union holds it.
    v.vt = 0x4242;
    EXPECT_EQ(calltrace::VariantText(v), "vt 16962");

    EXPECT_EQ(calltrace::ResultText(0), "0");
    EXPECT_EQ(calltrace::ResultText(28), "28 \"Device memory is full.\"");
    // A result without a message is written as the bare number, with no empty quotes after it.
    EXPECT_EQ(calltrace::ResultText(3), "3");
    // 48 ends the listing of an empty level, so it is not 0 and still no failure. A negative
    // result is one.
    EXPECT_FALSE(calltrace::IsFailure(48));
    EXPECT_TRUE(calltrace::IsFailure(-1));
}
}  // namespace

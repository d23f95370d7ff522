// Reading a file from the device block by block into a local file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/win/ReplacementFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/transfer/TransferFixture.h"

namespace {
// Each test clicks IDC_READ_FILE on the dialog against a scripted device, then checks the local
// folder, the recorded device calls and the message boxes. ReadInto comes first: it opens the
// window, marks the item and queues the save dialog's answer. The blocks, failures and actions for
// the device are put into the shared script after that, and the click then runs the whole read.
// Actions hooked to device calls look at the folder or post Cancel in the middle of a read.
// Together the tests hold one rule: the chosen path changes only when a whole file has come, and
// no temporary copy stays behind.
class BlockReadTest : public TransferFixture {
  protected:
    // The device hands out `blocks` and reports the file done after the last.
    void DeviceHands(std::vector<fake::Block> blocks) {
        // The count is copied out because the callback below is stored in the script and runs
        // after this function and its argument are gone.
        const size_t count = blocks.size();
        script().blocks.assign(blocks.begin(), blocks.end());
        // With no blocks the file state is 2, done, from the first query, so the reading loop is
        // never entered. Otherwise it stays 0 until the callback changes it.
        script().answers.fileState = count == 0 ? 2 : 0;
        // The state turns on GetBlock, not on ReadBlock, so a read that fails does not bring the
        // file nearer to done. With five blocks the fifth GetBlock sets it to 2. The counter lives
        // in the closure, so every DeviceHands starts again from zero.
        script().onCall = [count, given = size_t{0}](const std::string& call) mutable {
            if (call == "GetBlock" && ++given == count) fake::TheScript().answers.fileState = 2;
        };
    }
    // Opens the window with one marked item and answers the save dialog.
    CQuillonDlg& ReadInto(const std::filesystem::path& local) {
        // The unmarked item goes in first, so the marked one is not at position 0. A read that
        // ignored the mark would ask the device for the wrong item.
        CQuillonDlg& d = OpenConnected();
        AddItem("skipped");
        Mark(AddItem("item.bin"));
        backend.ExpectFileDialog(local.string());
        return d;
    }
};

TEST_F(BlockReadTest, BlocksLandInTheLocalFileInOrder) {
    const std::vector<std::string> names = {"plain.bin", "with space.bin", "ünï 𝄞 code.bin"};
    for (const auto& name : names) {
        const auto local = Local(name);
        CQuillonDlg& d = ReadInto(local);
        // A large block, a middling one and a single byte, each with its own pattern, so that a
        // swapped, lost or repeated block shows up in the comparison.
        const auto a = Pattern(65536, 1), b = Pattern(1000, 2), c = Pattern(1, 3);
        // The second entry is an absent array and the third an empty one. Neither adds bytes, yet
        // each costs a ReadBlock: five reads give 65536 + 1000 + 1 = 66537 bytes.
        DeviceHands({{a}, {{}, true}, {{}}, {b}, {c}});
        ASSERT_TRUE(Click(IDC_READ_FILE));
        std::vector<BYTE> expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        expected.insert(expected.end(), c.begin(), c.end());
        EXPECT_EQ(ReadBytes(local), expected) << name;
        // The 1 in SetOption is the zero-based position of item.bin behind "skipped". The device
        // calls listed here need not be adjacent; other calls of the loop fall between them.
        EXPECT_TRUE(CalledInOrder({"SetOption(itemNum, VT_I4 1)", "OpenFile(item.bin, 2, 0)",
                                   "GetErrorCode", "GetFileState", "ReadBlock", "GetErrorCode",
                                   "GetBlock", "GetFileState", "CloseFile"}));
        EXPECT_EQ(Count("ReadBlock"), 5u) << "an absent array moves on by the file state";
        EXPECT_EQ(Count("GetMemoryCount") + Count("Refresh"), 0u) << "no list is refreshed";
        EXPECT_EQ(d.m_nPendingOp, 0);
        EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
        EXPECT_EQ(d.m_editFilePath.GetWindowText(), local.string());
        // The window goes at the end of each round, because the next ReadInto opens a new one.
        dlg.reset();
    }
}

TEST_F(BlockReadTest, AnExistingFileStaysWholeUntilTheReadIsDoneThenIsReplaced) {
    struct Case {
        const char* what;
        std::vector<fake::Block> blocks;
        std::vector<BYTE> result;
    };
    // The expected result of the second case: 700 and 300 bytes joined in the order they are
    // handed out, 1000 in all.
    std::vector<BYTE> both = Pattern(700, 4);
    const auto second = Pattern(300, 5);
    both.insert(both.end(), second.begin(), second.end());
    // In the first case no block comes at all. That still counts as a finished read, so the 5000
    // old bytes give way to an empty file.
    const Case cases[] = {
        {"the file state said done right after opening", {}, {}},
        {"two blocks", {{Pattern(700, 4)}, {second}}, both},
    };
    for (const Case& c : cases) {
        const auto local = Local("old.bin");
        WriteBytes(local, Pattern(5000));
        // Read and write for the owner and read for the group, nothing for others. The mode is set
        // explicitly so that the check after the read has a known value to find again on the new
        // file.
        std::filesystem::permissions(local, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write |
                                                std::filesystem::perms::group_read);
        ReadInto(local);
        backend.ExpectBox("This file already exists. Replace this file?", IDOK);
        // Both snapshots are filled from inside device calls through references to these locals,
        // so they must be declared before the click and the actions must be set anew in every
        // round.
        std::vector<BYTE> atOpen, atClose;
        script().operations["OpenFile"] = {{{16}}};
        script().operations["OpenFile"].actions[0] = [&] { atOpen = ReadBytes(local); };
        script().operations["CloseFile"] = {{{19}}};
        script().operations["CloseFile"].actions[0] = [&] { atClose = ReadBytes(local); };
        DeviceHands(c.blocks);
        // Counted just before the click, so the difference afterwards is what this read showed:
        // the replace question and no error.
        const size_t boxesBefore = BoxTexts().size();
        ASSERT_TRUE(Click(IDC_READ_FILE));
        EXPECT_EQ(atOpen, Pattern(5000)) << c.what;
        // Still the old bytes although all blocks have come by now. The new data is collected
        // elsewhere and takes the place of the old file only after CloseFile.
        EXPECT_EQ(atClose, Pattern(5000)) << c.what << ": the old file until the read is done";
        EXPECT_EQ(ReadBytes(local), c.result) << c.what;
        EXPECT_EQ(Entries(), std::vector<std::string>{"old.bin"}) << c.what;
        EXPECT_EQ(std::filesystem::status(local).permissions() & std::filesystem::perms::mask,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read)
            << c.what << ": the replaced file's permissions carry over";
        EXPECT_EQ(Count("ReadBlock"), c.blocks.size()) << c.what;
        EXPECT_TRUE(CalledInOrder({"OpenFile(item.bin, 2, 0)", "GetFileState", "CloseFile"}));
        EXPECT_EQ(BoxTexts().size(), boxesBefore + 1) << c.what << ": the question alone";
        dlg.reset();
    }
}

TEST_F(BlockReadTest, AnOpenErrorLeavesNoLocalFileAndStillClosesTheDeviceFile) {
    const auto local = Local("never.bin");
    ReadInto(local);
    // The open itself reports result 32. The error is found through GetErrorCode before the file
    // state is asked, so no block is requested, but CloseFile is still due.
    script().operations["OpenFile"] = {{{16}}, 32};
    backend.ExpectBox("Error: Open source file failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_TRUE(CalledInOrder({"OpenFile(item.bin, 2, 0)", "GetErrorCode", "CloseFile"}));
    EXPECT_EQ(Count("GetFileState") + Count("ReadBlock"), 0u);
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "nothing came: no file, empty or not";
}

TEST_F(BlockReadTest, AReadErrorLeavesNoPartialFile) {
    const auto local = Local("part.bin");
    ReadInto(local);
    DeviceHands({{Pattern(100)}, {Pattern(100)}, {Pattern(100)}});
    script().operations["ReadBlock"] = {{{18}}};
    // This replaces the callback DeviceHands installed, so it has to be set after that call. The
    // file state now stays 0, and only the error can end the loop: the first GetBlock sets result
    // 24, which the second ReadBlock reports.
    script().onCall = [](const std::string& call) {
        if (call == "GetBlock") fake::TheScript().operations["ReadBlock"].result = 24;
    };
    backend.ExpectBox("Error: Data transfer to/from mobile device failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_EQ(Count("ReadBlock"), 2u);
    // One less than the reads: after a failed ReadBlock its block is not fetched.
    EXPECT_EQ(Count("GetBlock"), 1u);
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "the block that came is not kept";
    EXPECT_TRUE(CalledInOrder({"ReadBlock", "GetErrorCode", "CloseFile"}));
}

TEST_F(BlockReadTest, CancelDeletesThePartialFileOnlyAfterTheDeviceFileIsClosed) {
    const auto local = Local("cancelled.bin");
    CQuillonDlg& d = ReadInto(local);
    d.m_bCancelled = true;  // left over: must not stop this read
    DeviceHands({{Pattern(300)}, {Pattern(300)}, {Pattern(300)}, {Pattern(300)}});
    // Recorded while the read is running, since by the time Click returns the button is disabled
    // again and m_nPendingOp is back to 0.
    bool cancelUsable = false;
    script().operations["ReadBlock"] = {{{18, 23, 5.0}}};
    script().operations["ReadBlock"].actions[0] = [&] {
        // The action runs on every ReadBlock, and the call in progress is already counted. Cancel
        // is therefore posted during the second of four blocks, while the file state is still 0.
        if (Count("ReadBlock") == 2) {
            cancelUsable = d.m_btnCancel.IsWindowEnabled() && d.m_nPendingOp == 2;
            PostClick(IDC_CANCEL_OP);
        }
    };
    std::vector<std::string> atClose;
    script().operations["CloseFile"] = {{{19}, {19}}};
    // The folder is listed during CloseFile. One entry here and none after the click show that the
    // partial copy is deleted only once the device file is closed.
    script().operations["CloseFile"].actions[1] = [&] { atClose = Entries(); };
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_TRUE(cancelUsable);
    EXPECT_EQ(Count("ReadBlock"), 2u);
    EXPECT_TRUE(
        CalledInOrder({"ReadBlock", "CancelTransfer", "GetBlock", "GetFileState", "CloseFile"}));
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(atClose.size(), 1u) << "the partial copy, until the device file is closed";
    EXPECT_TRUE(win::ReplacementFile::IsTemporaryName(atClose[0])) << atClose[0];
    EXPECT_EQ(Entries(), std::vector<std::string>{});
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_EQ(d.m_nPendingOp, 0);
}

TEST_F(BlockReadTest, CancelWhileAFinishedReadClosesKeepsTheWholeFile) {
    const auto local = Local("finished.bin");
    CQuillonDlg& d = ReadInto(local);
    // Both blocks are fetched before CloseFile, so the file state is already done when Cancel
    // arrives. What came is whole and must be kept.
    DeviceHands({{Pattern(300, 1)}, {Pattern(200, 2)}});
    bool cancelUsable = false;
    script().operations["CloseFile"] = {{{19, 0, 10.0}, {19, 0, 20.0}}};
    // Cancel is still offered during the close, and the click is posted while CloseFile is being
    // waited for, after the last byte has come.
    script().operations["CloseFile"].actions[0] = [&] {
        cancelUsable = d.m_btnCancel.IsWindowEnabled() != FALSE;
        PostClick(IDC_CANCEL_OP);
    };
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_TRUE(cancelUsable);
    // CancelTransfer does go out to the device, but it comes after CloseFile has started and no
    // longer decides what happens to the local file.
    EXPECT_TRUE(CalledInOrder({"ReadBlock", "ReadBlock", "CloseFile", "CancelTransfer"}));
    std::vector<BYTE> expected = Pattern(300, 1);
    const auto rest = Pattern(200, 2);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(ReadBytes(local), expected) << "every byte came before Cancel";
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_EQ(d.m_nPendingOp, 0);
}

TEST_F(BlockReadTest, CancelDuringTheLastBlockThatStillFailsDeletesTheFile) {
    const auto local = Local("failed.bin");
    ReadInto(local);
    DeviceHands({{Pattern(300)}, {Pattern(200)}});
    script().operations["ReadBlock"] = {{{18, 0, 10.0}, {18, 0, 20.0}}};
    // The second block fails, and Cancel comes during its wait.
    script().operations["ReadBlock"].actions[0] = [&] {
        // The result set during the first ReadBlock applies to the next one. So the first 300
        // bytes arrive, and the second call both fails and has Cancel posted during its wait. The
        // failure is still reported in a box.
        if (Count("ReadBlock") == 1) fake::TheScript().operations["ReadBlock"].result = 24;
        if (Count("ReadBlock") == 2) PostClick(IDC_CANCEL_OP);
    };
    backend.ExpectBox("Error: Data transfer to/from mobile device failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_FALSE(std::filesystem::exists(local)) << "the file never came whole";
}

// Whatever stops a read after the tester agreed to replace a file, that file
// stays byte for byte and no partial copy is left beside it.
TEST_F(BlockReadTest, AReadThatDoesNotFinishKeepsTheFileItWouldReplace) {
    struct Case {
        const char* what;
        // Run after ReadInto and before the click; it sets up the device for this one case.
        std::function<void()> script;
        std::vector<std::string> boxes;  // after the question
        size_t readBlocks;
        // Unlimited unless a case gives its own value, as only the full disk does.
        rlim_t fileSizeLimit = RLIM_INFINITY;
    };
    const std::string transferFailed = "Error: Data transfer to/from mobile device failed.";
    const Case cases[] = {
        {"the device fails the first block",
         [this] {
             // Result 24 stands from the start, so the very first ReadBlock fails and no byte is
             // received.
             DeviceHands({{Pattern(100)}, {Pattern(100)}});
             script().operations["ReadBlock"] = {{{18}}, 24};
         },
         {transferFailed},
         1},
        {"the device fails half-way",
         [this] {
             // The first two blocks, 1200 bytes, have come by the time the third ReadBlock fails,
             // so there is a partial copy to clear away.
             DeviceHands({{Pattern(600)}, {Pattern(600)}, {Pattern(600)}, {Pattern(600)}});
             script().operations["ReadBlock"] = {{{18}}};
             script().operations["ReadBlock"].actions[0] = [this] {
                 // Taken up by the next ReadBlock: the third fails.
                 if (Count("ReadBlock") == 2) script().operations["ReadBlock"].result = 24;
             };
         },
         {transferFailed},
         3},
        {"the device file does not open",
         [this] {
             DeviceHands({{Pattern(100)}});
             script().operations["OpenFile"] = {{{16}}, 32};
         },
         {"Error: Open source file failed."},
         0},
        {"Cancel half-way",
         [this] {
             DeviceHands({{Pattern(600)}, {Pattern(600)}, {Pattern(600)}, {Pattern(600)}});
             script().operations["ReadBlock"] = {{{18}}};
             script().operations["ReadBlock"].actions[0] = [this] {
                 // No box is expected in this case: a read the tester cancelled ends without an
                 // error message.
                 if (Count("ReadBlock") == 2) PostClick(IDC_CANCEL_OP);
             };
         },
         {},
         2},
        {"a block that cannot be reached",
         [this] {
             // ReadBlock succeeds for the second block, but its array cannot be reached. This must
             // end the read like a failed transfer, since going on would leave a hole of 600 bytes
             // in the file.
             DeviceHands({{Pattern(600)}, {Pattern(600), false, true}, {Pattern(600)}});
         },
         {transferFailed},
         2},
        {"the local disk fills",
         [this] {
             // The first 600 bytes fit under the limit of 1000; the second block would bring the
             // copy to 1200, so its write fails after two reads.
             DeviceHands({{Pattern(600)}, {Pattern(600)}, {Pattern(600)}});
         },
         {"Error: Write destination file failed."},
         2,
         1000},
    };
    const auto local = Local("precious.bin");
    // The pattern number differs from that of the incoming blocks, so new bytes cannot pass for
    // old ones.
    const auto old = Pattern(5000, 9);
    for (const Case& c : cases) {
        // Results, actions and callbacks from the case before must not reach this one. Several
        // cases leave a failing operation behind.
        fake::Reset();
        WriteBytes(local, old);
        ReadInto(local);
        backend.ExpectBox("This file already exists. Replace this file?", IDOK);
        // The question is queued first, because it comes before the read and thus before any error
        // box.
        for (const auto& box : c.boxes) backend.ExpectBox(box);
        c.script();
        std::vector<BYTE> whileReading;
        script().operations["CloseFile"] = {{{19}}};
        script().operations["CloseFile"].actions[0] = [&] { whileReading = ReadBytes(local); };
        {
            // The limit covers the click alone. The old file has 5000 bytes, more than the limit
            // of 1000, so it must be written before this block begins.
            const FileSizeLimit limit(c.fileSizeLimit);
            ASSERT_TRUE(Click(IDC_READ_FILE)) << c.what;
        }
        EXPECT_EQ(Count("ReadBlock"), c.readBlocks) << c.what;
        EXPECT_EQ(whileReading, old) << c.what << ": the old file while the read runs";
        EXPECT_EQ(ReadBytes(local), old) << c.what << ": the old file, byte for byte";
        EXPECT_EQ(Entries(), std::vector<std::string>{"precious.bin"}) << c.what;
        // Once in every case, also when OpenFile itself failed.
        EXPECT_EQ(Count("CloseFile"), 1u) << c.what;
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << c.what;
    }
}

// A read killed on the way leaves its partial copy under a temporary name;
// the next read into that folder removes it, and nothing else there.
TEST_F(BlockReadTest, TheNextReadIntoAFolderRemovesWhatAKilledReadLeft) {
    namespace fs = std::filesystem;
    // One whose read still runs here (another window's, say).
    const win::ReplacementFile running(Local("running.bin").string());
    // Without a live temporary in the folder, the count at the end would not add up.
    ASSERT_TRUE(running.valid());
    const auto killed = Local(".quillon-0123456789ab.part");
    WriteBytes(killed, Pattern(31000));
    // What merely looks like one stays: other names, a folder, a link, a
    // file with a second name, a FIFO (which must not hang the read).
    const std::vector<std::string> lookalikes = {
        ".quillon-0123.part",          ".quillon-0123456789AB.part",
        "quillon-0123456789ab.part",   ".quillon-0123456789ab.part.keep",
        ".quillon-0123456789ab.parts", ".quillon-0123456789a-.part",
    };
    for (const auto& name : lookalikes) WriteBytes(Local(name), Pattern(10));
    fs::create_directory(Local(".quillon-dddddddddddd.part"));
    TempDir elsewhere;
    // The link points outside the folder, so the check on the target at the end also catches a
    // cleanup that followed the link.
    WriteBytes(elsewhere.path() / "target", Pattern(20));
    fs::create_symlink(elsewhere.path() / "target", Local(".quillon-llllllllllll.part"));
    // Two names for one file. Neither the temporary-looking name nor the other may go.
    WriteBytes(Local(".quillon-hhhhhhhhhhhh.part"), Pattern(30));
    fs::create_hard_link(Local(".quillon-hhhhhhhhhhhh.part"), Local("second name"));
    ASSERT_EQ(::mkfifo(Local(".quillon-ffffffffffff.part").c_str(), 0600), 0);
    // A temporary of another folder.
    WriteBytes(elsewhere.path() / ".quillon-0123456789ab.part", Pattern(40));

    const auto local = Local("new.bin");
    ReadInto(local);
    DeviceHands({{Pattern(300, 2)}});
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_EQ(ReadBytes(local), Pattern(300, 2));
    EXPECT_FALSE(fs::exists(killed));
    std::vector<std::string> expected = lookalikes;
    // With the six names above this makes twelve, new.bin from the read itself included.
    for (const char* name :
         {".quillon-dddddddddddd.part", ".quillon-llllllllllll.part", ".quillon-hhhhhhhhhhhh.part",
          "second name", ".quillon-ffffffffffff.part", "new.bin"})
        expected.emplace_back(name);
    std::vector<std::string> left;
    // The running read's temporary has a name the test does not list, so temporary names that are
    // not expected are dropped here. That would hide a surviving killed copy too, which is why it
    // is checked by name and the total is compared as well.
    for (const auto& name : Entries())
        if (!win::ReplacementFile::IsTemporaryName(name) ||
            std::find(expected.begin(), expected.end(), name) != expected.end())
            left.push_back(name);
    // The names in `left` keep the order of Entries(), so the comparison relies on that order
    // being sorted too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // Twelve expected names and the running temporary: thirteen entries.
    EXPECT_EQ(Entries().size(), expected.size() + 1) << "and the running read's temporary";
    EXPECT_EQ(ReadBytes(elsewhere.path() / "target"), Pattern(20));
    EXPECT_TRUE(fs::exists(elsewhere.path() / ".quillon-0123456789ab.part"));
}

// The whole file came, but its place was taken meanwhile by something a file
// cannot replace: that is said, and the copy does not stay behind.
TEST_F(BlockReadTest, AWholeCopyThatCannotTakeItsPlaceIsReported) {
    const auto local = Local("taken.bin");
    ReadInto(local);
    DeviceHands({{Pattern(300)}});
    script().operations["CloseFile"] = {{{19}}};
    // The path is free when the read starts, so no replace question is asked. During CloseFile it
    // becomes a folder with something in it, which a file cannot be moved over.
    script().operations["CloseFile"].actions[0] = [&] {
        std::filesystem::create_directories(local / "inside");
    };
    backend.ExpectBox("Error: Create destination file failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken.bin"});
    EXPECT_TRUE(std::filesystem::is_directory(local / "inside"));
    EXPECT_EQ(dlg->m_nPendingOp, 0);
}

TEST_F(BlockReadTest, ALocalFileThatCannotBeCreatedIsReportedAndNothingIsDeleted) {
    // A folder stands where the file would go: it survives the failure.
    const auto local = Local("a folder");
    std::filesystem::create_directory(local);
    CQuillonDlg& d = ReadInto(local);
    // Set by hand as if left from an earlier operation. It must be cleared even though this read
    // ends before the device file is opened.
    d.m_bCancelled = true;
    backend.ExpectBox("This file already exists. Replace this file?", IDOK);
    backend.ExpectBox("Error: Create destination file failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    // The item option is set before the local file is tried. After that failure the device file is
    // neither opened nor closed.
    EXPECT_TRUE(CalledInOrder({"SetOption(itemNum, VT_I4 1)"}));
    EXPECT_EQ(Count("OpenFile") + Count("CloseFile"), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(local));
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
}

TEST_F(BlockReadTest, AnArrayThatCannotBeLockedEndsTheLoop) {
    const auto local = Local("locked.bin");
    ReadInto(local);
    // The middle block is handed out, but its array cannot be locked. The file state is still 0 at
    // that point, since it changes only with the third GetBlock, so it is the error that ends the
    // loop.
    DeviceHands({{Pattern(50)}, {Pattern(50), false, true}, {Pattern(50)}});
    backend.ExpectBox("Error: Data transfer to/from mobile device failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_EQ(Count("ReadBlock"), 2u);
    EXPECT_TRUE(CalledInOrder({"GetBlock", "GetBlock", "CloseFile"}));
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "the first block is not kept";
}

TEST_F(BlockReadTest, ALocalWriteFailureEndsTheLoopAndLeavesNoPartialFile) {
    const auto local = Local("full.bin");
    CQuillonDlg& d = ReadInto(local);
    DeviceHands({{Pattern(600)}, {Pattern(600)}, {Pattern(600)}});
    backend.ExpectBox("Error: Write destination file failed.");
    {
        // 600 bytes fit, 1200 do not, so the second write fails. The limit ends with this block
        // and does not touch the checks below.
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(Click(IDC_READ_FILE));
    }
    EXPECT_EQ(Count("ReadBlock"), 2u);
    // Two GetBlock calls, unlike a failed ReadBlock: the second block did arrive, and only storing
    // it went wrong.
    EXPECT_TRUE(CalledInOrder({"GetBlock", "GetBlock", "CloseFile"}));
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_EQ(d.m_nPendingOp, 0);
}
}  // namespace

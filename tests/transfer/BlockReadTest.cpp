// Reading a file from the device block by block into a local file.
#include <signal.h>
#include <sys/resource.h>

#include "tests/transfer/TransferFixture.h"

namespace {
// Clicks the read button of the dialog against a scripted device and checks the local file, the
// recorded calls and the state the dialog is left in. ReadInto opens the window and queues the
// answer to the save dialog; DeviceHands then loads the blocks and the file state into the script
// that the fake component and the tests share. During the click the script's actions and onCall
// hook run inside the handler's waits, which is how tests press Cancel or inject errors midway.
// FileSizeLimit adds a local disk failure. Every expected message box has to be queued before the
// click.
class BlockReadTest : public TransferFixture {
  protected:
    // The device hands out `blocks` and reports the file done after the last.
    void DeviceHands(std::vector<fake::Block> blocks) {
        const size_t count = blocks.size();
        script().blocks.assign(blocks.begin(), blocks.end());
        // State 2 ends the read and 0 keeps it going. With no blocks it must be 2 from the start,
        // because no GetBlock would ever come to change it.
        script().answers.fileState = count == 0 ? 2 : 0;
        // The hook owns its counter, hence mutable. With five blocks the fifth GetBlock sets the
        // state to 2, so the GetFileState after it ends the loop. Assigning another onCall later
        // replaces this one, and the state then stays as set above.
        script().onCall = [count, given = size_t{0}](const std::string& call) mutable {
            if (call == "GetBlock" && ++given == count) fake::TheScript().answers.fileState = 2;
        };
    }
    // Opens the window with one marked item and answers the save dialog.
    CQuillonDlg& ReadInto(const std::filesystem::path& local) {
        CQuillonDlg& d = OpenConnected();
        // The unmarked item takes row 0, so the marked one is row 1. A handler that passed a fixed
        // row 0 would fail the check for "SetOption(itemNum, VT_I4 1)".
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
        const auto a = Pattern(65536, 1), b = Pattern(1000, 2), c = Pattern(1, 3);
        // Five blocks: 65536 bytes, an absent array, an empty array, 1000 bytes and 1 byte. The
        // middle two add nothing to the file but each still costs a ReadBlock, so five reads give
        // 66537 bytes.
        DeviceHands({{a}, {{}, true}, {{}}, {b}, {c}});
        ASSERT_TRUE(Click(IDC_READ_FILE));
        std::vector<BYTE> expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        expected.insert(expected.end(), c.begin(), c.end());
        EXPECT_EQ(ReadBytes(local), expected) << name;
        // One round of the loop is listed here; the count of ReadBlock below covers the repeats.
        EXPECT_TRUE(CalledInOrder({"SetOption(itemNum, VT_I4 1)", "OpenFile(item.bin, 2, 0)",
                                   "GetErrorCode", "GetFileState", "ReadBlock", "GetErrorCode",
                                   "GetBlock", "GetFileState", "CloseFile"}));
        EXPECT_EQ(Count("ReadBlock"), 5u) << "an absent array moves on by the file state";
        EXPECT_EQ(Count("GetMemoryCount") + Count("Refresh"), 0u) << "no list is refreshed";
        EXPECT_EQ(d.m_nPendingOp, 0);
        EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
        EXPECT_EQ(d.m_editFilePath.GetWindowText(), local.string());
        // Destroys this window so that the next name starts with a fresh one; `d` must not be used
        // after this.
        dlg.reset();
    }
}

TEST_F(BlockReadTest, AnExistingFileIsEmptiedBeforeTheDeviceFileIsOpened) {
    const auto local = Local("old.bin");
    WriteBytes(local, Pattern(5000));
    ReadInto(local);
    backend.ExpectBox("This file already exists. Replace this file?", IDOK);
    // Starts at a value other than 0, so the check below also fails if the action never runs.
    std::uintmax_t sizeAtOpen = 1;
    script().operations["OpenFile"] = {{{16}}};
    // Measures the local file while OpenFile is being waited for. The 5000 old bytes must be gone
    // by then, not just by the end of the read.
    script().operations["OpenFile"].actions[0] = [&] {
        sizeAtOpen = std::filesystem::file_size(local);
    };
    // An empty list makes the file state 2 at once, so the handler goes from OpenFile to CloseFile
    // without a ReadBlock.
    DeviceHands({});
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_EQ(sizeAtOpen, 0u);
    EXPECT_TRUE(CalledInOrder({"OpenFile(item.bin, 2, 0)", "GetFileState", "CloseFile"}));
    EXPECT_EQ(Count("ReadBlock"), 0u) << "the file state said done right after opening";
    EXPECT_TRUE(std::filesystem::exists(local));
    EXPECT_EQ(std::filesystem::file_size(local), 0u);
}

TEST_F(BlockReadTest, AnOpenErrorLeavesAnEmptyLocalFileAndStillClosesTheDeviceFile) {
    const auto local = Local("never.bin");
    ReadInto(local);
    // The 32 is the result of the operation, which the handler fetches with GetErrorCode and turns
    // into the message below.
    script().operations["OpenFile"] = {{{16}}, 32};
    backend.ExpectBox("Error: Open source file failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_TRUE(CalledInOrder({"OpenFile(item.bin, 2, 0)", "GetErrorCode", "CloseFile"}));
    EXPECT_EQ(Count("GetFileState") + Count("ReadBlock"), 0u);
    // An ASSERT, because file_size throws when the file is missing.
    ASSERT_TRUE(std::filesystem::exists(local));
    EXPECT_EQ(std::filesystem::file_size(local), 0u);
}

TEST_F(BlockReadTest, AReadErrorKeepsWhatWasWritten) {
    const auto local = Local("part.bin");
    ReadInto(local);
    DeviceHands({{Pattern(100)}, {Pattern(100)}, {Pattern(100)}});
    script().operations["ReadBlock"] = {{{18}}};
    // Replaces the hook of DeviceHands, so the file state stays 0 and only the error can end the
    // loop. The first ReadBlock succeeds; its GetBlock sets the result to 24, which the second
    // ReadBlock then reports. The 100 bytes of the first block stay on disk.
    script().onCall = [](const std::string& call) {
        if (call == "GetBlock") fake::TheScript().operations["ReadBlock"].result = 24;
    };
    backend.ExpectBox("Error: Data transfer to/from mobile device failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_EQ(Count("ReadBlock"), 2u);
    EXPECT_EQ(Count("GetBlock"), 1u);
    EXPECT_EQ(ReadBytes(local), Pattern(100));
    EXPECT_TRUE(CalledInOrder({"ReadBlock", "GetErrorCode", "CloseFile"}));
}

TEST_F(BlockReadTest, CancelDeletesThePartialFileOnlyAfterTheDeviceFileIsClosed) {
    const auto local = Local("cancelled.bin");
    CQuillonDlg& d = ReadInto(local);
    d.m_bCancelled = true;  // left over: must not stop this read
    // Four blocks, so the device is not yet done after the second one and the loop can only end
    // there through Cancel.
    DeviceHands({{Pattern(300)}, {Pattern(300)}, {Pattern(300)}, {Pattern(300)}});
    bool cancelUsable = false;
    script().operations["ReadBlock"] = {{{18, 23, 5.0}}};
    script().operations["ReadBlock"].actions[0] = [&] {
        // The action runs in the wait of each ReadBlock; the count picks the second. The button
        // and the pending operation are sampled before the click is posted, while the transfer is
        // still under way.
        if (Count("ReadBlock") == 2) {
            cancelUsable = d.m_btnCancel.IsWindowEnabled() && d.m_nPendingOp == 2;
            PostClick(IDC_CANCEL_OP);
        }
    };
    bool existedAtClose = false;
    script().operations["CloseFile"] = {{{19}, {19}}};
    // Sits on the second step of the close, so the file must still exist while the device file is
    // being closed. Deleting it any earlier turns this false.
    script().operations["CloseFile"].actions[1] = [&] {
        existedAtClose = std::filesystem::exists(local);
    };
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_TRUE(cancelUsable);
    EXPECT_EQ(Count("ReadBlock"), 2u);
    // The GetBlock after CancelTransfer belongs to the second block: the handler finishes the
    // round it is in and then leaves the loop.
    EXPECT_TRUE(
        CalledInOrder({"ReadBlock", "CancelTransfer", "GetBlock", "GetFileState", "CloseFile"}));
    EXPECT_TRUE(existedAtClose);
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_EQ(d.m_nPendingOp, 0);
}

TEST_F(BlockReadTest, CancelWhileAFinishedReadClosesKeepsTheWholeFile) {
    const auto local = Local("finished.bin");
    CQuillonDlg& d = ReadInto(local);
    DeviceHands({{Pattern(300, 1)}, {Pattern(200, 2)}});
    bool cancelUsable = false;
    // Two steps keep the close waiting long enough for the click posted in the first one to be
    // handled before the wait ends.
    script().operations["CloseFile"] = {{{19, 0, 10.0}, {19, 0, 20.0}}};
    script().operations["CloseFile"].actions[0] = [&] {
        cancelUsable = d.m_btnCancel.IsWindowEnabled() != FALSE;
        PostClick(IDC_CANCEL_OP);
    };
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_TRUE(cancelUsable);
    // CancelTransfer comes after CloseFile here, when all 500 bytes are already written, so Cancel
    // no longer costs the file.
    EXPECT_TRUE(CalledInOrder({"ReadBlock", "ReadBlock", "CloseFile", "CancelTransfer"}));
    std::vector<BYTE> expected = Pattern(300, 1);
    const auto rest = Pattern(200, 2);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(ReadBytes(local), expected) << "every byte came before Cancel";
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_EQ(d.m_nPendingOp, 0);
}

// Without Cancel a read error keeps the partial file, as AReadErrorKeepsWhatWasWritten shows. With
// Cancel pressed during the failing block the file is deleted, although the error is still
// reported.
TEST_F(BlockReadTest, CancelDuringTheLastBlockThatStillFailsDeletesTheFile) {
    const auto local = Local("failed.bin");
    ReadInto(local);
    DeviceHands({{Pattern(300)}, {Pattern(200)}});
    script().operations["ReadBlock"] = {{{18, 0, 10.0}, {18, 0, 20.0}}};
    // The second block fails, and Cancel comes during its wait.
    script().operations["ReadBlock"].actions[0] = [&] {
        if (Count("ReadBlock") == 1) fake::TheScript().operations["ReadBlock"].result = 24;
        if (Count("ReadBlock") == 2) PostClick(IDC_CANCEL_OP);
    };
    backend.ExpectBox("Error: Data transfer to/from mobile device failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_FALSE(std::filesystem::exists(local)) << "the file never came whole";
}

TEST_F(BlockReadTest, ALocalFileThatCannotBeCreatedIsReportedAndNothingIsDeleted) {
    // A folder stands where the file would go: it survives the failure.
    const auto local = Local("a folder");
    std::filesystem::create_directory(local);
    CQuillonDlg& d = ReadInto(local);
    // A leftover flag has to be cleared on this early way out too, not just after a read that
    // reached the device.
    d.m_bCancelled = true;
    // A folder counts as an existing path, so the question comes first, and creating the file
    // fails only after OK.
    backend.ExpectBox("This file already exists. Replace this file?", IDOK);
    backend.ExpectBox("Error: Create destination file failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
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
    // The second block is the one that cannot be locked. Its 50 bytes never reach the file, the
    // third block is not asked for, and the first block's 50 bytes are kept.
    DeviceHands({{Pattern(50)}, {Pattern(50), false, true}, {Pattern(50)}});
    backend.ExpectBox("Error: Data transfer to/from mobile device failed.");
    ASSERT_TRUE(Click(IDC_READ_FILE));
    EXPECT_EQ(Count("ReadBlock"), 2u);
    EXPECT_TRUE(CalledInOrder({"GetBlock", "GetBlock", "CloseFile"}));
    EXPECT_EQ(ReadBytes(local), Pattern(50));
}

// A file-size limit makes the local disk "full" for this process only.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error that the handler can report.
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Works on a copy and lowers the soft limit alone. An unprivileged process could not raise
        // a lowered hard limit again, so the destructor could not restore it.
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit goes back before the handler does, so the limit is never in force while the signal
    // could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    sighandler_t previousHandler_;
};

TEST_F(BlockReadTest, ALocalWriteFailureEndsTheLoopAndLeavesNoPartialFile) {
    const auto local = Local("full.bin");
    CQuillonDlg& d = ReadInto(local);
    DeviceHands({{Pattern(600)}, {Pattern(600)}, {Pattern(600)}});
    backend.ExpectBox("Error: Write destination file failed.");
    {
        // The first 600 bytes fit under 1000 and the second block would reach 1200, so its write
        // fails. The inner scope lifts the limit before the checks, since it holds for every file
        // this process writes.
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(Click(IDC_READ_FILE));
    }
    EXPECT_EQ(Count("ReadBlock"), 2u);
    EXPECT_TRUE(CalledInOrder({"GetBlock", "GetBlock", "CloseFile"}));
    // Unlike a device read error, a local write error removes the partial file.
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_EQ(d.m_nPendingOp, 0);
}
}  // namespace

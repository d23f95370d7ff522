// Writing a local file to the device block by block.
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/FifoWatch.h"
#include "tests/transfer/TransferFixture.h"

namespace {
// Each test picks a local file through the scripted file dialog, clicks IDC_WRITE_FILE and checks
// which blocks the fake device recorded. DeviceTakes installs the callback that plays the device:
// it supplies the connection types that decide the block sizes and reports the file done once
// enough bytes have come. That callback changes members of the fixture, so a test that writes more
// than once must reset them between rounds. The tests of failed writes also check that the device
// file is closed if it was opened, and several that the lists are refreshed all the same.
class BlockWriteTest : public TransferFixture {
  protected:
    // The device takes what it was announced and then reports the file done;
    // `types` are the connection types it reports, one per query.
    void DeviceTakes(LONG announced, std::vector<LONG> types = {}) {
        // For an empty file the state is done at the first query, so no block is asked for.
        script().answers.fileState = announced == 0 ? 2 : 0;
        // The announced size and the types are copied, because the callback outlives this call.
        // The query counter belongs to the closure and starts at zero with each DeviceTakes,
        // whereas `taken` is a member and does not.
        script().onCall = [this, announced, types,
                           query = size_t{0}](const std::string& call) mutable {
            auto& a = script().answers;
            // When the list runs out, the last type given stays in force. With an empty list the
            // type already in the script is left alone.
            if (call == "GetConnectionType" && query < types.size())
                a.connectionType = types[query++];
            // Compared by its beginning, because the recorded call carries the size, as in
            // "WriteBlock(405 bytes)".
            if (call.rfind("WriteBlock", 0) == 0) {
                taken += static_cast<LONG>(script().written.back().size());
                // The counter goes down only once all bytes are in, as && stops before it
                // otherwise. With 500 bytes and a counter of 2, the 95-byte block lowers it to 1,
                // the first empty block to 0, and the second empty block finds 0 and sets the
                // state to done.
                if (taken >= announced && zeroBlocksBeforeDone-- <= 0) a.fileState = 2;
            }
        };
    }
    std::vector<size_t> BlockSizes() const {
        std::vector<size_t> sizes;
        for (const auto& block : fake::TheScript().written) sizes.push_back(block.size());
        return sizes;
    }
    std::vector<BYTE> AllWritten() const {
        std::vector<BYTE> all;
        for (const auto& block : fake::TheScript().written)
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }
    // Bytes received so far, added up over all blocks since it was last set to zero.
    LONG taken = 0;
    // How many empty blocks the device still wants after the last byte. Zero means done with the
    // last byte.
    int zeroBlocksBeforeDone = 0;
};

// One write: the types are answered one per query, and `blocks` holds the sizes that must result.
struct SizeCase {
    size_t fileSize;
    std::vector<LONG> connectionTypes;
    std::vector<size_t> blocks;
};

TEST_F(BlockWriteTest, BlocksFollowTheConnectionTypeAskedAnewForEveryBlock) {
    // Type 4 allows blocks of up to 65536 bytes, the other types here up to 405. So 66000 bytes
    // with types 4, 1, 1 go as 65536, then 405 of the remaining 464, then 59. Exactly 65536 bytes
    // make one block with no empty one after it.
    const SizeCase cases[] = {
        {1000, {1, 1, 1}, {405, 405, 190}},
        {65537, {4, 4}, {65536, 1}},
        {65536, {4}, {65536}},
        {66000, {4, 1, 1}, {65536, 405, 59}},
        {1000, {1, 4}, {405, 595}},
        {405, {3}, {405}},
        {10, {65535}, {10}},
    };
    for (const auto& c : cases) {
        OpenConnected();
        // The record of blocks and the byte count are cleared by hand; otherwise the sizes of the
        // last round would be added to this one.
        fake::TheScript().written.clear();
        taken = 0;
        const auto bytes = Pattern(c.fileSize, static_cast<unsigned>(c.fileSize));
        WriteBytes(Local("data.bin"), bytes);
        DeviceTakes(static_cast<LONG>(c.fileSize), c.connectionTypes);
        backend.ExpectFileDialog(Local("data.bin").string());
        ASSERT_TRUE(Click(IDC_WRITE_FILE));
        EXPECT_EQ(BlockSizes(), c.blocks) << c.fileSize << " bytes";
        EXPECT_EQ(AllWritten(), bytes) << c.fileSize << " bytes";
        EXPECT_TRUE(CalledInOrder({"OpenFile(data.bin, 1, " + std::to_string(c.fileSize) + ")",
                                   "GetFileState", "GetConnectionType", "WriteBlock",
                                   "GetErrorCode", "GetFileState", "CloseFile", "Refresh",
                                   "GetManufacturer", "GetMemoryCount"}));
        const auto calls = script().Calls();
        // Only calls before CloseFile are counted, so whatever the list refresh asks afterwards
        // does not disturb the count of one query per block.
        const auto close = std::find(calls.begin(), calls.end(), "CloseFile");
        EXPECT_EQ(static_cast<size_t>(std::count(calls.begin(), close, "GetConnectionType")),
                  c.blocks.size())
            << "asked once a block";
        EXPECT_EQ(Count("CloseFile"), 1u);
        dlg.reset();
    }
}

TEST_F(BlockWriteTest, EmptyBlocksGoUntilTheDeviceSaysDone) {
    OpenConnected();
    WriteBytes(Local("part.bin"), Pattern(500));
    // The loop must follow the device's file state, not the bytes left: with the file used up
    // after 405 + 95, two empty blocks still have to go out.
    zeroBlocksBeforeDone = 2;
    DeviceTakes(500, {1, 1, 1, 1});
    backend.ExpectFileDialog(Local("part.bin").string());
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_EQ(BlockSizes(), (std::vector<size_t>{405, 95, 0, 0}));
}

TEST_F(BlockWriteTest, AnEmptyFileAnnouncesZeroAndMovesNoBlockWhenTheDeviceIsDoneAtOnce) {
    CQuillonDlg& d = OpenConnected();
    WriteBytes(Local("empty"), {});
    // Nothing is announced and the state is done at once, yet the device file is still opened,
    // closed and followed by a refresh.
    DeviceTakes(0);
    backend.ExpectFileDialog(Local("empty").string());
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_TRUE(CalledInOrder(
        {"OpenFile(empty, 1, 0)", "GetErrorCode", "GetFileState", "CloseFile", "Refresh"}));
    EXPECT_EQ(Count("WriteBlock"), 0u);
    EXPECT_EQ(d.m_nPendingOp, 0);
}

TEST_F(BlockWriteTest, AnOpenFileErrorMovesNoBlockButClosesTheDeviceFile) {
    OpenConnected();
    WriteBytes(Local("exists.txt"), Pattern(10));
    // The open reports result 83, which leads to the box about an existing file. The file state is
    // not asked after that, but CloseFile is.
    script().operations["OpenFile"] = {{{16}}, 83};
    backend.ExpectFileDialog(Local("exists.txt").string());
    backend.ExpectBox("Error: This file already exists.");
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_TRUE(CalledInOrder(
        {"OpenFile(exists.txt, 1, 10)", "GetErrorCode", "CloseFile", "Refresh", "GetMemoryCount"}));
    EXPECT_EQ(Count("GetFileState"), 0u);
    EXPECT_EQ(Count("WriteBlock"), 0u);
}

TEST_F(BlockWriteTest, AFileThatCannotBeOpenedStillRefreshesTheLists) {
    CQuillonDlg& d = OpenConnected();
    // The flag must be cleared on this early way out too, where no transfer ever starts.
    d.m_bCancelled = true;
    // The file is never created, so opening it locally fails before the device is asked for
    // anything.
    backend.ExpectFileDialog(Local("gone.bin").string());
    backend.ExpectBox("Error: Open source file failed.");
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_EQ(Count("OpenFile"), 0u);
    EXPECT_TRUE(CalledInOrder({"Refresh", "GetManufacturer", "GetMemoryCount"}));
    EXPECT_EQ(d.m_nPendingOp, 0);
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
    EXPECT_EQ(d.m_editFilePath.GetWindowText(), Local("gone.bin").string());
}

// A FIFO is no file to send: nothing may wait on it for a writer, and an
// empty read of it is not the file's contents.
TEST_F(BlockWriteTest, AFifoChosenAsTheFileIsRefusedWithoutWaitingOnIt) {
    OpenConnected();
    // Opening a FIFO for reading normally blocks until a writer comes. The watch must stay alive
    // during the click, as freed() is asked afterwards.
    const FifoWatch fifo(Local("pipe"));
    ASSERT_TRUE(fifo.made());
    script().answers.fileState = 2;  // a write that wrongly began ends at once
    backend.ExpectFileDialog(fifo.path().string());
    backend.ExpectBox("Error: Open source file failed.");
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_FALSE(fifo.freed()) << "the window waited for a writer on the FIFO";
    EXPECT_EQ(Count("OpenFile"), 0u);
    EXPECT_TRUE(CalledInOrder({"Refresh", "GetManufacturer", "GetMemoryCount"}));
}

TEST_F(BlockWriteTest, CancelStopsBeforeTheNextBlockAndAFlagLeftOverNeverStopsANewWrite) {
    CQuillonDlg& d = OpenConnected();
    d.m_bCancelled = true;  // from an earlier operation
    WriteBytes(Local("big.bin"), Pattern(4000));
    // At 405 bytes a block, 4000 bytes would need ten blocks, so stopping after two can only come
    // from Cancel.
    DeviceTakes(4000, std::vector<LONG>(10, 1));
    bool cancelUsable = false;
    script().operations["WriteBlock"] = {{{17, 0, 10.0}}};
    script().operations["WriteBlock"].actions[0] = [&] {
        // The call in progress is counted, so Cancel is posted during the second block. That block
        // still runs to its end, with its error code and file state asked, and the third is never
        // sent.
        if (Count("WriteBlock") == 2) {
            cancelUsable = d.m_btnCancel.IsWindowEnabled() && d.m_nPendingOp == 2;
            PostClick(IDC_CANCEL_OP);
        }
    };
    backend.ExpectFileDialog(Local("big.bin").string());
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_TRUE(cancelUsable);
    EXPECT_EQ(BlockSizes(), (std::vector<size_t>{405, 405}));
    EXPECT_TRUE(CalledInOrder({"WriteBlock(405 bytes)", "CancelTransfer", "GetErrorCode",
                               "GetFileState", "CloseFile", "Refresh"}));
    EXPECT_FALSE(d.m_bCancelled);
    EXPECT_EQ(d.m_nPendingOp, 0);
}

TEST_F(BlockWriteTest, AWriteErrorEndsTheLoop) {
    OpenConnected();
    WriteBytes(Local("w.bin"), Pattern(2000));
    DeviceTakes(2000, std::vector<LONG>(10, 1));
    // Result 28 holds from the first WriteBlock. Five blocks would be needed for 2000 bytes, but
    // only the first goes out.
    script().operations["WriteBlock"] = {{{17}}, 28};
    backend.ExpectFileDialog(Local("w.bin").string());
    backend.ExpectBox("Error: Device memory is full.");
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_EQ(BlockSizes(), std::vector<size_t>{405});
    EXPECT_TRUE(CalledInOrder({"WriteBlock(405 bytes)", "GetErrorCode", "CloseFile"}));
}

TEST_F(BlockWriteTest, ALocalFileThatShrinksEndsTheLoopWithoutAShortBlock) {
    OpenConnected();
    WriteBytes(Local("shrinks.bin"), Pattern(1000));
    DeviceTakes(1000, std::vector<LONG>(10, 1));
    script().operations["WriteBlock"] = {{{17}}};
    script().operations["WriteBlock"].actions[0] = [this] {
        // The file shrinks after the first 405 bytes were sent. The second block should have 405
        // bytes but only 95 are left, and these must not be sent as if they were a proper block.
        std::filesystem::resize_file(Local("shrinks.bin"), 500);
    };
    backend.ExpectFileDialog(Local("shrinks.bin").string());
    backend.ExpectBox("Error: Open source file failed.");
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_EQ(BlockSizes(), std::vector<size_t>{405});
    // The second GetConnectionType shows that the next block was begun; the short read stopped it
    // before WriteBlock.
    EXPECT_TRUE(
        CalledInOrder({"WriteBlock(405 bytes)", "GetConnectionType", "CloseFile", "Refresh"}));
}

TEST_F(BlockWriteTest, AFileOfFourGibibytesIsRefusedBeforeTheDeviceIsAsked) {
    OpenConnected();
    const auto path = Local("huge.img");
    WriteBytes(path, {});
    std::error_code ec;
    // Cut to 32 bits, this size would be 10, so a check on a shortened value would take the file
    // for a tiny one. Resizing sets the length without writing the data.
    std::filesystem::resize_file(path, (uintmax_t{1} << 32) + 10, ec);  // sparse
    // Skipped before any dialog or box is expected, so none is left waiting.
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    backend.ExpectFileDialog(path.string());
    backend.ExpectBox("Error: Files of 4 GiB or more cannot be written to the device.");
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_EQ(Count("OpenFile"), 0u);
    EXPECT_TRUE(CalledInOrder({"Refresh", "GetMemoryCount"}));
}
}  // namespace

namespace {
TEST_F(BlockWriteTest, AConnectionTypeNotDeliveredGivesTheSmallBlocks) {
    OpenConnected();
    WriteBytes(Local("d.bin"), Pattern(500));
    DeviceTakes(500);
    // If this 4 were delivered, the 500 bytes would go as one block. The sizes 405 and 95 show
    // that the preset was used instead.
    script().answers.connectionType = 4;
    script().untouched.insert("GetConnectionType");  // the preset 65535 stays
    backend.ExpectFileDialog(Local("d.bin").string());
    ASSERT_TRUE(Click(IDC_WRITE_FILE));
    EXPECT_EQ(BlockSizes(), (std::vector<size_t>{405, 95}));
}
}  // namespace

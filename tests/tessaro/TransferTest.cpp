/*
 * Moves files between the local disk and simulated devices through the component's calls, and
 * checks the result code, the bytes and what is left behind. A device's storage is an ordinary
 * folder, so the tests look into it directly instead of asking the component. A call starts an
 * operation and Wait() gives its result, so a test waits before it starts the next one; cancelling
 * and removing devices are the calls made while one still runs. Block transfers go through open,
 * blocks and close, whole copies through a single call. The last test goes beneath the component
 * and drives the copying function itself.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

#include "tessaro/shared/SafeFs.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/tessaro/ComponentFixture.h"

namespace {
class Transfer : public ComponentFixture {
  protected:
    // Tests that need files on the device beforehand call Devices and ConnectTo themselves, so
    // that the files are in the storage before the connection is made.
    void Connect(nlohmann::json phone) {
        Devices({phone});
        ASSERT_EQ(ConnectTo(), 0);
    }
    // A directory is listed in no set order, so the names are sorted to let two listings be
    // compared as a whole.
    std::vector<std::string> StorageFiles(const std::string& name) {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(Storage(name)))
            files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Writes `bytes` to the device block by block, then reads it back.
    std::string RoundTrip(const std::string& bytes, size_t blockSize) {
        // The name carries the size, so each size has a file of its own and none runs into the
        // refusal to overwrite.
        const std::string name = "rt" + std::to_string(bytes.size()) + ".bin";
        // Mode 1 opens for writing and needs the full length in advance; mode 2, used further
        // down, opens for reading and is given 0.
        device->OpenFile(_bstr_t(name).get(), 1, static_cast<LONG>(bytes.size()));
        EXPECT_EQ(Wait(), 0);
        LONG state = 0;
        device->GetFileState(&state);
        // State 2 means the file is complete. An empty file is in that state as soon as it is
        // opened, so no block is sent for it. The byte count also ends the loop, so a state that
        // never reaches 2 fails the check below instead of looping on. For 65537 bytes the blocks
        // are 65536 and 1.
        for (size_t done = 0; state != 2 && done < bytes.size();) {
            const size_t n = std::min(blockSize, bytes.size() - done);
            SendBlock(bytes, done, n);
            EXPECT_EQ(Wait(), 0);
            done += n;
            device->GetFileState(&state);
        }
        EXPECT_EQ(state, 2);
        device->CloseFile();
        EXPECT_EQ(Wait(), 0);

        // The file to read is chosen by its row as well as named, so the row is looked up after
        // the close, once the file exists.
        SetItem(RowOf(name));
        device->OpenFile(_bstr_t(name).get(), 2, 0);
        EXPECT_EQ(Wait(), 0);
        std::string back;
        device->GetFileState(&state);
        // Reading goes by the state alone, as a caller that does not know the length would; an
        // empty file gives no block.
        while (state != 2) {
            device->ReadBlock();
            EXPECT_EQ(Wait(), 0);
            TakeBlock(back);
            device->GetFileState(&state);
        }
        device->CloseFile();
        EXPECT_EQ(Wait(), 0);
        return back;
    }
};

TEST_F(Transfer, BlockRoundTrips) {
    Connect(Phone("usb"));
    // The sizes cover an empty file, a single byte, a part of a block, exactly one block and one
    // byte more than a block.
    for (size_t size : {0u, 1u, 405u, 65536u, 65537u}) {
        std::string bytes(size, '\0');
        // The pattern starts at a different byte for each size: 405 begins with 405 - 256 = 149, 1
        // begins with 1.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + size);
        EXPECT_EQ(RoundTrip(bytes, size == 405 ? 405 : 65536), bytes) << size << " bytes";
        // The stored file is compared as well, because an error made alike in writing and reading
        // would cancel out in the round trip.
        EXPECT_EQ(ReadAll(Storage("usb") / ("rt" + std::to_string(size) + ".bin")), bytes);
    }
}

// Over a slow link every block takes its time: the progress of each block
// operation is the file's, rising within the block and carried on from the
// block before, never starting again from 0.
TEST_F(Transfer, BlockProgressRisesThroughTheWholeFile) {
    auto slow = Phone("slow");
    // The steps must be smaller than every block for a value to show inside each one: the last
    // block of 18928 bytes still takes two, 15000 and 3928.
    slow["bytes_per_second"] = 150000;  // moved 15000 bytes at a time
    Connect(slow);
    const size_t size = 150000;  // blocks of 65536, 65536 and 18928 bytes
    const std::string bytes(size, 'p');
    // The file's progress at the end of each block, about 43.69, 87.38 and 100 percent.
    const double ends[] = {100.0 * 65536 / size, 100.0 * 131072 / size, 100.0};
    // A block must start no lower than the end of the one before, never fall, and show a value
    // strictly between its two ends. Without that last check, a progress that jumped from end to
    // end would pass.
    auto check = [&](const std::vector<double>& seen, int block, const char* what) {
        const double from = block == 0 ? 0.0 : ends[block - 1];
        ASSERT_FALSE(seen.empty()) << what << " " << block;
        EXPECT_GE(*std::min_element(seen.begin(), seen.end()), from - 1e-9) << what << " " << block;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << what << " " << block;
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [&](double p) { return p > from + 1e-9 && p < ends[block]; }))
            << what << " " << block << ": nothing between " << from << " and " << ends[block];
    };

    device->OpenFile(_bstr_t("slow.bin").get(), 1, static_cast<LONG>(size));
    ASSERT_EQ(Wait(), 0);
    for (int block = 0; block < 3; ++block) {
        // The last block is what remains: 150000 - 131072 = 18928 bytes.
        const size_t n = std::min<size_t>(65536, size - 65536 * block);
        com::UniqueSafeArray array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n)));
        std::memset(array->pvData, 'p', n);
        // WriteBlock takes the address of a SAFEARRAY pointer. The array stays owned by `array`,
        // which outlives the wait below, so the worker can still read from it.
        SAFEARRAY* raw = array.get();
        device->WriteBlock(&raw);
        std::vector<double> seen;
        ASSERT_EQ(WaitWatching(seen), 0);
        check(seen, block, "write");
        // The value must also stand at the block's end once the operation is over, not only pass
        // through it.
        double last = 0;
        device->GetProgress(&last);
        EXPECT_DOUBLE_EQ(last, ends[block]);
    }
    device->CloseFile();
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(ReadAll(Storage("slow") / "slow.bin"), bytes);

    SetItem(RowOf("slow.bin"));
    device->OpenFile(_bstr_t("slow.bin").get(), 2, 0);
    ASSERT_EQ(Wait(), 0);
    for (int block = 0; block < 3; ++block) {
        device->ReadBlock();
        std::vector<double> seen;
        ASSERT_EQ(WaitWatching(seen), 0);
        check(seen, block, "read");
    }
    device->CloseFile();
    EXPECT_EQ(Wait(), 0);
}

TEST_F(Transfer, BlockRulesAndAShortWriteLeavesNothing) {
    Connect(Phone("usb"));
    device->ReadBlock();
    EXPECT_EQ(Wait(), 82) << "no file open";
    device->OpenFile(_bstr_t("half.bin").get(), 1, 1000);
    EXPECT_EQ(Wait(), 0);
    // The refused open leaves the first file open: the block written next is accepted and belongs
    // to half.bin.
    device->OpenFile(_bstr_t("other.bin").get(), 1, 10);
    EXPECT_EQ(Wait(), 81) << "one open file at a time";
    com::UniqueSafeArray block(SafeArrayCreateVector(VT_UI1, 0, 10));
    SAFEARRAY* raw = block.get();
    device->WriteBlock(&raw);
    EXPECT_EQ(Wait(), 0);
    // The length promised at opening is checked here: each block succeeded by itself, and the
    // close reports the shortfall.
    device->CloseFile();
    EXPECT_EQ(Wait(), 24) << "10 of 1000 bytes is not a file";
    EXPECT_TRUE(StorageFiles("usb").empty()) << "no partial file, no temporary";
}

TEST_F(Transfer, WholeCopiesBothWaysAndNoOverwriteOnTheDevice) {
    Connect(Phone("usb"));
    const auto local = dir.path() / "song.mp3";
    WriteFile(local, std::string(300000, 's'));
    device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("song.mp3").get(), 1, 255);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(Storage("usb") / "song.mp3"), ReadAll(local));
    // The same copy again is refused with 83, since a file on the device is not replaced.
    device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("song.mp3").get(), 1, 255);
    EXPECT_EQ(Wait(), 83);
    // A local source that is missing gives 32, while a local target that cannot be created gives
    // 33 at the end of this test.
    device->TransferFile(_bstr_t((dir.path() / "missing").string()).get(), _bstr_t("m").get(), 1,
                         255);
    EXPECT_EQ(Wait(), 32);

    const auto back = dir.path() / "back.mp3";
    // The file exists before the copy to show the difference in direction: a local target is
    // replaced.
    WriteFile(back, "old contents");
    SetItem(0);
    device->TransferFile(_bstr_t("song.mp3").get(), _bstr_t(back.string()).get(), 2, 255);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(back), ReadAll(local)) << "the tester chose to replace it";
    device->TransferFile(_bstr_t("song.mp3").get(), _bstr_t("/no/such/folder/x").get(), 2, 255);
    EXPECT_EQ(Wait(), 33);
}

// A FIFO in place of the file to copy is refused at once: the worker never
// waits on it for a writer, which no cancel could end.
TEST_F(Transfer, AFifoAsTheSourceIsRefusedWithoutWaitingOnIt) {
    Connect(Phone("usb"));
    // Opening a FIFO to read normally blocks until someone opens it to write, so the watch is set
    // up before the copy starts.
    const FifoWatch fifo(dir.path() / "pipe");
    ASSERT_TRUE(fifo.made());
    device->TransferFile(_bstr_t(fifo.path().string()).get(), _bstr_t("pipe").get(), 1, 255);
    EXPECT_EQ(Wait(), 32);
    // The result alone would not tell a prompt refusal from one that came after a wait, so the
    // watch is asked too.
    EXPECT_FALSE(fifo.freed()) << "the component waited for a writer on the FIFO";
    EXPECT_TRUE(StorageFiles("usb").empty());
}

TEST_F(Transfer, CancelMidCopyLeavesNothingBehind) {
    auto slow = Phone("slow");
    // At this rate the 2000000 bytes take about 10 seconds. After 250 ms some 50000 have moved,
    // about 2.5 percent, so the cancel falls well inside the copy.
    slow["bytes_per_second"] = 200000;
    Connect(slow);
    const auto local = dir.path() / "big.bin";
    WriteFile(local, std::string(2000000, 'b'));
    device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("big.bin").get(), 1, 255);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    double progress = 0;
    device->GetProgress(&progress);
    EXPECT_GT(progress, 0.0);
    EXPECT_LT(progress, 100.0);
    device->CancelTransfer();
    EXPECT_EQ(Wait(), 24);
    EXPECT_TRUE(StorageFiles("slow").empty());
}

TEST_F(Transfer, ACancelledCopyFromTheDeviceKeepsTheOldLocalFile) {
    auto slow = Phone("slow");
    slow["bytes_per_second"] = 200000;
    Devices({slow});
    // The file is laid down before connecting and is the only one in the storage, which is why row
    // 0 is the right one.
    WriteFile(Storage("slow") / "big.bin", std::string(2000000, 'n'));
    ASSERT_EQ(ConnectTo(), 0);
    const auto local = dir.path() / "keep.bin";
    WriteFile(local, "precious");
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.path()),
                             std::filesystem::directory_iterator());
    };
    // Counted after keep.bin is written, so the count can differ later only if the copy adds or
    // loses an entry.
    const auto before = entries();
    SetItem(0);
    device->TransferFile(_bstr_t("big.bin").get(), _bstr_t(local.string()).get(), 2, 255);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    device->CancelTransfer();
    EXPECT_EQ(Wait(), 24);
    // The old contents survive because the new bytes do not go into the target itself while the
    // copy is under way.
    EXPECT_EQ(ReadAll(local), "precious");
    EXPECT_EQ(entries(), before);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".tessaro-", 0), std::string::npos)
            << "temporary left: " << e.path();
}

TEST_F(Transfer, TheFolderVanishingMidCopyDisconnects) {
    auto slow = Phone("slow");
    slow["bytes_per_second"] = 200000;
    Connect(slow);
    const auto local = dir.path() / "big.bin";
    WriteFile(local, std::string(1000000, 'v'));
    device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("big.bin").get(), 1, 255);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The whole copy would take about 5 seconds, so at 150 ms the storage disappears under a
    // running one.
    std::filesystem::remove_all(Storage("slow"));
    EXPECT_EQ(Wait(), 24);
    // The result is the same 24 as for a cancel; the lost connection is what sets this case apart.
    // Starting from 1 makes the check fail if the call writes nothing.
    VARIANT_BOOL connected = 1;
    device->IsConnected(&connected);
    EXPECT_EQ(connected, 0);
}

// A file size limit on this process stands for a full disk: the component's
// worker thread meets it as the tester's program would. (No child process:
// forking while the worker thread runs can leave the child blocked on a lock
// the thread held.)
TEST_F(Transfer, AFullDiskIs28AndLeavesNothing) {
    Connect(Phone("usb"));
    const auto local = dir.path() / "big.bin";
    // The source is written before the limit is set, because at 1 MiB it is itself far over the 64
    // KiB allowed below.
    WriteFile(local, std::string(1 << 20, 'f'));
    {
        const FileSizeLimit full(64 << 10);
        device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("big.bin").get(), 1, 255);
        EXPECT_EQ(Wait(), 28);
    }
    EXPECT_EQ(StorageFiles("usb"), std::vector<std::string>{});
}

// The local side failing is the tester's disk, never the device's memory.
TEST_F(Transfer, AFullLocalDiskIs34AndKeepsTheOldFile) {
    Devices({Phone("usb")});
    // The device's file also has to be laid down before the limit, so that the copy's local target
    // is what meets it.
    WriteFile(Storage("usb") / "big.bin", std::string(1 << 20, 'l'));
    const auto local = dir.path() / "local.bin";
    WriteFile(local, "precious");
    ASSERT_EQ(ConnectTo(), 0);
    SetItem(0);
    {
        const FileSizeLimit full(64 << 10);
        device->TransferFile(_bstr_t("big.bin").get(), _bstr_t(local.string()).get(), 2, 255);
        EXPECT_EQ(Wait(), 34);
    }
    EXPECT_EQ(ReadAll(local), "precious");
    // The name check finds a temporary that a failed copy left beside the target.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".tessaro-", 0), std::string::npos)
            << "temporary left: " << e.path();
}

// RemoveDevices stops whatever runs, as a cancel would, then removes the devices.
TEST_F(Transfer, RemoveDevicesStopsAnyOperation) {
    auto slow = Phone("slow");
    // At this rate 3000000 bytes take about 30 seconds, so the copies are still running when the
    // devices are removed.
    slow["bytes_per_second"] = 100000;
    const auto local = dir.path() / "big.bin";
    WriteFile(local, std::string(3000000, 'r'));
    struct Case {
        const char* name;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"copy to the device",
         [&] {
             device->TransferFile(_bstr_t(local.string()).get(), _bstr_t("big.bin").get(), 1, 255);
         }},
        {"copy from the device",
         [&] {
             SetItem(RowOf("old.bin"));
             device->TransferFile(_bstr_t("old.bin").get(),
                                  _bstr_t((dir.path() / "out.bin").string()).get(), 2, 255);
         }},
        {"send",
         [&] {
             device->SendFile(_bstr_t(local.string()).get(), _bstr_t("sent.bin").get(), 255, 1);
         }},
        {"slow connect",
         [&] {
             auto slower = slow;
             // A minute of latency keeps the connect itself running, so the removal has to
             // interrupt a wait and not a copy.
             slower["latency_ms"] = 60000;
             Devices({slower});
             Detect();
             device->Connect(1);
         }},
    };
    for (const Case& c : cases) {
        // The pass before ended with the devices removed, so each case sets them up and connects
        // again.
        Devices({slow});
        WriteFile(Storage("slow") / "old.bin", std::string(3000000, 'o'));
        ASSERT_EQ(ConnectTo(), 0) << c.name;
        const auto files = StorageFiles("slow");
        c.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        LONG operation = 0;
        device->GetOperation(&operation);
        // Were the operation already over, the removal would have nothing to stop and the case
        // would prove nothing.
        ASSERT_NE(operation, 0) << c.name << " is still running";
        EXPECT_EQ(device->RemoveDevices(), S_OK) << c.name;
        device->GetOperation(&operation);
        // The removal may still be running, seen as 256, or be over already, seen as 0; both are
        // right, depending on timing.
        EXPECT_TRUE(operation == 256 || operation == 0)
            << c.name << ": never the stopped operation again, " << operation;
        // One wait gives the removal's 0: the stopped operation's own result does not come first.
        EXPECT_EQ(Wait(), 0) << c.name << ": the removal's result";
        LONG count = -1;
        device->GetDeviceCount(&count);
        EXPECT_EQ(count, 0) << c.name;
        // The listing was taken before the operation began, so a partly copied big.bin or sent.bin
        // would show as an extra name.
        EXPECT_EQ(StorageFiles("slow"), files) << c.name << ": nothing half-written is left";
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.bin")) << c.name;
    }
}

TEST_F(Transfer, SendingPutsTheFileInTheInboxWithoutAConnection) {
    auto phone = Phone("bt", 1);
    phone["inbox"] = "Inbox/Received";
    Devices({phone});
    std::filesystem::create_directories(Storage("bt") / "Inbox" / "Received");
    SetFlag("NeedWireless");
    // Detection is enough here. The device is never connected, and SendFile still reaches the
    // inbox folder made above.
    Detect();
    const auto local = dir.path() / "card.vcf";
    WriteFile(local, "BEGIN:VCARD");
    device->SendFile(_bstr_t(local.string()).get(), _bstr_t("card.vcf").get(), 255, 1);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(Storage("bt") / "Inbox" / "Received" / "card.vcf"), "BEGIN:VCARD");
    device->SendFile(_bstr_t(local.string()).get(), _bstr_t("card.vcf").get(), 255, 1);
    EXPECT_EQ(Wait(), 83);
}
// Where the kernel cannot copy between the two files (here a pipe stands
// for another file system), the copy reads and writes: progress and cancel
// still come every 8 MiB, and every byte arrives.
TEST_F(Transfer, ACopyByReadingReportsEvery8MiBAndStopsOnCancel) {
    // Cancelling depends on how many reports have come, not on time, so the point where the copy
    // stops is the same on every run.
    class Counting final : public tessaro::Progress {
      public:
        void SetPhase(LONG) override {}
        void SetPercent(double) override {}
        bool Cancelled() const override { return moved.size() >= cancelAfter; }
        bool Pause(int) override { return true; }
        bool Moved(uint64_t bytes) override {
            moved.push_back(bytes);
            return !Cancelled();
        }
        std::vector<uint64_t> moved;
        // SIZE_MAX is never reached, so by default nothing is cancelled; 1 cancels on the first
        // report.
        size_t cancelAfter = SIZE_MAX;
    };
    constexpr uint64_t kMiB = 1 << 20;
    std::string bytes(20 * kMiB + 5, '\0');
    // Takes bits 24 to 31 of the product, so byte 1 is 0x9E. Blocks 8 MiB apart hold different
    // bytes, so one that was lost or copied out of order would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    struct Case {
        size_t cancelAfter;
        LONG result;
        std::vector<uint64_t> moved;
    };
    // 20 MiB and 5 bytes split into 8, 8 and 4 MiB + 5, the rest being reported too. The cancelled
    // copy stops after its first 8 MiB.
    const Case cases[] = {
        {SIZE_MAX, 0, {8 * kMiB, 8 * kMiB, 4 * kMiB + 5}},
        {1, 24, {8 * kMiB}},
    };
    // Writing to a pipe whose reader is gone would otherwise end the whole test program; ignored,
    // the signal becomes a failed write.
    std::signal(SIGPIPE, SIG_IGN);  // the writer meets a copy that stopped
    for (const Case& c : cases) {
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        tessaro::fs::UniqueFd source(pipeFds[0]);
        tessaro::fs::UniqueFd feed(pipeFds[1]);
        // A pipe holds far less than 20 MiB, so the bytes need a thread of their own: written from
        // this one, they would block before the copy began.
        std::thread writer([&] {
            tessaro::fs::WriteAll(feed.get(), bytes.data(), bytes.size());
            feed.reset();
        });
        const auto target = dir.path() / "target.bin";
        tessaro::fs::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        Counting progress;
        progress.cancelAfter = c.cancelAfter;
        const LONG result = tessaro::fs::CopyData(source.get(), out.get(), bytes.size(), progress,
                                                  [] { return false; });
        // The reading end is closed before the join. After a cancel the writer may be blocked on a
        // full pipe, and only the close makes its write fail; joining first would wait for ever.
        source.reset();
        writer.join();
        out.reset();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(progress.moved, c.moved);
        const std::string copied = ReadAll(target);
        // Even the cancelled copy has written what it reported: 8 MiB are in the target.
        EXPECT_EQ(copied.size(), std::accumulate(c.moved.begin(), c.moved.end(), uint64_t{0}));
        // Compared as a bool so that a failure does not print megabytes of both strings.
        EXPECT_TRUE(copied == bytes.substr(0, copied.size())) << "the bytes differ";
    }
}
}  // namespace

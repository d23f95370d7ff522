// Copies both ways, block reading and writing, sending without a
// connection, cancelling, and the cable pulled in the middle.
#include <utility>

#include "platform/com/Bstr.h"
#include "tests/tessaro/mtp/MtpFixture.h"

namespace {
using namespace tessaro;
using Strings = std::vector<std::string>;

class MtpTransfer : public MtpFixture {
  protected:
    // The files of the local test folder, besides what the fixture keeps.
    Strings LocalFiles(const std::filesystem::path& folder) {
        Strings names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // The order of a directory iterator is unspecified, so the names are sorted before they
        // are compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The change runs with the phone's mutex held and so must not lock it again. A hook it
    // installs runs later, when the phone calls it.
    void Set(const std::function<void(fake::Phone&)>& change) {
        std::lock_guard lock(phone->mutex);
        change(*phone);
    }
    // Reads the file of `row` block by block as the program does.
    LONG ReadBlocks(LONG row, std::string& out, size_t& blocks) {
        SetItem(row);
        // Mode 2 opens the row chosen above for reading; mode 1 in WriteBlocks() creates the named
        // file.
        component->OpenFile("", 2, 0);
        LONG code = Wait();
        // fileState stays 1 as long as there is more to read, so an empty or finished file ends
        // the loop without a further ReadBlock().
        while (code == 0 && View().fileState == 1) {
            component->ReadBlock();
            code = Wait();
            // Takes the block and clears blockReady in a single Change(), as the program does when
            // it has used a block.
            out += component->Change([](State& s) {
                s.blockReady = false;
                return std::string(s.block.begin(), s.block.end());
            });
            ++blocks;
        }
        // The file is closed after a failure too, so that the next test step can open another. The
        // earlier failure is the one returned; the code of the closing counts only when all before
        // it went well.
        component->CloseFile();
        const LONG closed = Wait();
        return code != 0 ? code : closed;
    }
    // `announced` is the size told when opening and may differ from the data, which lets a test
    // stop short of it.
    LONG WriteBlocks(const std::string& name, const std::string& data, size_t announced,
                     size_t step = 405) {
        component->OpenFile(name, 1, static_cast<LONG>(announced));
        LONG code = Wait();
        // With the default step, 1000 bytes go as 405, 405 and 190; the last block is simply
        // shorter. Empty data sends no block at all, and the first failing block ends the loop.
        for (size_t at = 0; code == 0 && at < data.size(); at += step) {
            const std::string block = data.substr(at, step);
            component->WriteBlock(std::vector<BYTE>(block.begin(), block.end()));
            code = Wait();
        }
        component->CloseFile();
        const LONG closed = Wait();
        return code != 0 ? code : closed;
    }
};

TEST_F(MtpTransfer, CopiesBothWaysByteForByte) {
    const uint32_t music = phone->AddFolder(internal, fake::kTop, "Music");
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Down("Music"), 0);
    const auto out = dir.path() / "out";
    std::filesystem::create_directory(out);
    // An empty file, a single byte, and one large enough to move in several pieces.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{300000}}) {
        // The space and the non-ASCII letter must survive the way to the phone and back into a
        // local file name.
        const std::string name = "f" + std::to_string(size) + " ä.bin";
        // The seeds come out as 3, 4 and 15, so a file left from an earlier round cannot pass for
        // the present one.
        const std::string data = Bytes(size, static_cast<int>(size % 13) + 3);
        EXPECT_EQ(CopyIn(Local("src.bin", data), name), 0) << size;
        const auto id = phone->Find(internal, music, name);
        ASSERT_TRUE(id) << size;
        EXPECT_EQ(phone->Get(*id)->data, data) << size;
        EXPECT_EQ(CopyOut(name, out / name), 0) << size;
        EXPECT_EQ(Read(out / name), data) << size;
    }
    // Only the finished files: no temporary one left beside them.
    EXPECT_EQ(LocalFiles(out), (Strings{"f0 ä.bin", "f1 ä.bin", "f300000 ä.bin"}));
    // The three files take 0 + 1 + 300000 bytes from the 40 GiB, and the division rounds down:
    // 41943040 KiB become 41942747. The view must show this without a new connection.
    EXPECT_EQ(View().memories[0].freeKilobytes, ((40ull << 30) - 300001) / 1024);
}

TEST_F(MtpTransfer, CopiesReportProgress) {
    phone->AddFile(internal, fake::kTop, "big.bin", Bytes(1 << 20));
    ASSERT_EQ(Connect(), 0);
    std::vector<double> seen;
    Set([&](fake::Phone& p) {
        // Called by the fake while bytes move, so each sample is what a tester would see in the
        // middle of the copy.
        p.onMoved = [&](uint64_t) { seen.push_back(component->engine().Percent()); };
    });
    EXPECT_EQ(CopyOut("big.bin", dir.path() / "big.bin"), 0);
    ASSERT_GT(seen.size(), 4u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The middle sample must lie strictly between the ends; a percentage that jumps from 0
    // straight to 100 would still be sorted.
    EXPECT_GT(seen[seen.size() / 2], 0.0);
    EXPECT_LT(seen[seen.size() / 2], 100.0);
    EXPECT_EQ(component->engine().Phase(), 23);
}

TEST_F(MtpTransfer, AnExistingNameIs83AndNothingIsSent) {
    const uint32_t old = phone->AddFile(internal, fake::kTop, "taken.txt", "old");
    ASSERT_EQ(Connect(), 0);
    // The name is already on the phone: 83, and the object keeps its data, as nothing is
    // overwritten.
    EXPECT_EQ(CopyIn(Local("new.txt", "new"), "taken.txt"), 83);
    EXPECT_EQ(phone->Get(old)->data, "old");
    EXPECT_EQ(phone->Count(), 1u);
    // A slash cannot be part of a name, which gives 2; a local source that does not exist gives
    // 32.
    EXPECT_EQ(CopyIn(Local("new.txt", "new"), "a/b"), 2);
    EXPECT_EQ(CopyIn(dir.path() / "missing", "x"), 32);
}

TEST_F(MtpTransfer, AFailedUploadTakesBackOnlyWhatItMade) {
    const uint32_t other = phone->AddFile(internal, fake::kTop, "other.txt", "keep");
    ASSERT_EQ(Connect(), 0);
    const auto local = Local("up.bin", Bytes(500000));
    struct Case {
        const char* what;
        fake::Failure failure;
        LONG code;
    };
    // Only the phone's "Store Full" becomes 28, the same code as room found missing beforehand.
    // Another refusal and a broken transfer both end as 24.
    const Case cases[] = {
        {"full", fake::Ptp(0x200C, "Store Full"), 28},
        {"refused", fake::Ptp(0x200F, "Access Denied"), 24},
        {"broken", fake::Failure{fake::Fault::Usb, 0, "USB error"}, 24},
    };
    for (const Case& c : cases) {
        Set([&](fake::Phone& p) {
            // The send breaks after 200000 of 500000 bytes, when the phone already has an object
            // that must go again.
            p.breakAt = 200000;
            p.breakWith = c.failure;
        });
        EXPECT_EQ(CopyIn(local, "up.bin"), c.code) << c.what;
        EXPECT_EQ(phone->Names(internal, fake::kTop), Strings{"other.txt"}) << c.what;
        // Checked on both sides: the phone's own objects and the listing the component shows must
        // agree that only the old file is there.
        EXPECT_EQ(Names(), Strings{"other.txt"}) << c.what;
        // A failed copy does not end the connection, which the next round relies on.
        EXPECT_TRUE(Connected()) << c.what;
    }
    // The words of the first round are still in the file after two more failures.
    EXPECT_NE(ListFile().find("Test Pixel: Error 200c: Store Full"), std::string::npos);
    // A device that names an object it did not make for this send: left alone.
    Set([&](fake::Phone& p) {
        p.failNext["Send"] = fake::Ptp(0x2002, "General Error");
        // The send fails, yet the phone reports the id of other.txt as the object it made.
        // Deleting by that id would destroy a file that was there before the copy.
        p.claimMade = other;
    });
    EXPECT_EQ(CopyIn(local, "up.bin"), 24);
    EXPECT_EQ(phone->Get(other)->data, "keep");
}

TEST_F(MtpTransfer, AStoreWithoutRoomIs28BeforeAnyByte) {
    // 1000 bytes free against a file of 5000, so the size alone settles it.
    Set([](fake::Phone& p) { p.storages[0].freeBytes = 1000; });
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(CopyIn(Local("up.bin", Bytes(5000)), "up.bin"), 28);
    EXPECT_EQ(phone->Count(), 0u);
}

TEST_F(MtpTransfer, CancelledCopiesLeaveNothing) {
    phone->AddFile(internal, fake::kTop, "big.bin", Bytes(2 << 20));
    ASSERT_EQ(Connect(), 0);
    Set([&](fake::Phone& p) {
        p.onMoved = [&](uint64_t done) {
            // Cancels from inside the transfer once 512 KiB of the 2 MiB have moved, so there is a
            // partial result to clean up on either side.
            if (done >= (512 << 10)) component->CancelTransfer();
        };
    });
    // Down: the tester's existing file stays as it was.
    const auto local = Local("big.bin", "the tester's own");
    EXPECT_EQ(CopyOut("big.bin", local), 24);
    EXPECT_EQ(Read(local), "the tester's own");
    // The whole folder is compared, so a temporary file left next to the target would show as an
    // extra name.
    EXPECT_EQ(LocalFiles(dir.path()), (Strings{"big.bin", "mountinfo", "state"}));
    // Up: what the device made of it goes.
    EXPECT_EQ(CopyIn(Local("up.bin", Bytes(2 << 20)), "up.bin"), 24);
    EXPECT_EQ(phone->Names(internal, fake::kTop), Strings{"big.bin"});
    EXPECT_TRUE(Connected());
    EXPECT_EQ(ListFile().find("Cancelled"), std::string::npos) << "the tester's own doing";
}

TEST_F(MtpTransfer, ALocalFolderThatCannotTakeTheFileIs33) {
    phone->AddFile(internal, fake::kTop, "a.txt", "a");
    ASSERT_EQ(Connect(), 0);
    // The target's parent folder is missing; it is not created on the way.
    EXPECT_EQ(CopyOut("a.txt", dir.path() / "no-such-folder" / "a.txt"), 33);
    EXPECT_EQ(phone->gets, 0) << "checked before the device is asked";
}

TEST_F(MtpTransfer, BlockReadsAskForPartsWhereTheDeviceOffersThem) {
    const std::string data = Bytes(600000);
    phone->AddFile(internal, fake::kTop, "part.bin", data);
    ASSERT_EQ(Connect(), 0);
    // The same file is read both ways, with the counters set back to 0 in between; the bytes must
    // not depend on the way.
    for (const bool partial : {true, false}) {
        Set([&](fake::Phone& p) {
            p.partialReads = partial;
            p.gets = 0;
            p.partials = 0;
        });
        std::string got;
        size_t blocks = 0;
        EXPECT_EQ(ReadBlocks(RowOf("part.bin"), got, blocks), 0) << partial;
        EXPECT_EQ(got, data) << partial;
        EXPECT_GT(blocks, 1u) << partial;
        // With partial reads each block is exactly one request and the file is never fetched
        // whole. Without them there is one whole fetch, however many blocks follow.
        EXPECT_EQ(phone->partials, partial ? static_cast<int>(blocks) : 0) << partial;
        EXPECT_EQ(phone->gets, partial ? 0 : 1) << partial;
    }
}

TEST_F(MtpTransfer, BlockWritesReachTheDeviceOnlyWhole) {
    ASSERT_EQ(Connect(), 0);
    const std::string data = Bytes(1000);
    component->OpenFile("blocks.bin", 1, 1000);
    EXPECT_EQ(Wait(), 0);
    // 405 bytes first and the other 595 afterwards, so the blocks need not be of equal size.
    component->WriteBlock(std::vector<BYTE>(data.begin(), data.begin() + 405));
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(phone->Count(), 0u) << "nothing before the file is closed";
    component->WriteBlock(std::vector<BYTE>(data.begin() + 405, data.end()));
    EXPECT_EQ(Wait(), 0);
    // fileState turns 2 once the announced 1000 bytes are in, still before the file is closed.
    EXPECT_EQ(View().fileState, 2);
    component->CloseFile();
    EXPECT_EQ(Wait(), 0);
    const auto id = phone->Find(internal, fake::kTop, "blocks.bin");
    ASSERT_TRUE(id);
    EXPECT_EQ(phone->Get(*id)->data, data);
    EXPECT_EQ(Names(), Strings{"blocks.bin"});

    // Short of what was announced: nothing reaches the device.
    EXPECT_EQ(WriteBlocks("short.bin", Bytes(500), 1000), 24);
    // The name was taken by the file written above, so the answer is 83 as for a plain copy.
    EXPECT_EQ(WriteBlocks("blocks.bin", data, 1000), 83);
    // Opening with size 0 and closing without a single block is a complete file.
    EXPECT_EQ(WriteBlocks("empty.bin", "", 0), 0);
    EXPECT_EQ(phone->Names(internal, fake::kTop), (Strings{"blocks.bin", "empty.bin"}));
    // Refused when it is sent: what was made goes.
    Set([](fake::Phone& p) {
        // Every block is accepted locally; the phone breaks off after 100 bytes of the send, so
        // the 28 comes from CloseFile().
        p.breakAt = 100;
        p.breakWith = fake::Ptp(0x200C, "Store Full");
    });
    EXPECT_EQ(WriteBlocks("late.bin", data, 1000), 28);
    EXPECT_EQ(phone->Names(internal, fake::kTop), (Strings{"blocks.bin", "empty.bin"}));
}

// A device without partial reads hands the file over whole when it is
// opened, and a written file goes whole when it is closed: those are the
// long steps, and the tester watches and may cancel them.
TEST_F(MtpTransfer, WholeFileBlockStepsReportProgress) {
    phone->AddFile(internal, fake::kTop, "big.bin", Bytes(1 << 20));
    ASSERT_EQ(Connect(), 0);
    std::vector<double> seen;
    Set([&](fake::Phone& p) {
        p.partialReads = false;
        p.onMoved = [&](uint64_t) { seen.push_back(component->engine().Percent()); };
    });
    SetItem(RowOf("big.bin"));
    component->OpenFile("", 2, 0);
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(component->engine().Phase(), 23);
    component->CloseFile();
    ASSERT_EQ(Wait(), 0);
    // Keeps the samples of the opening and empties `seen`, which the hook goes on filling during
    // the upload below.
    const std::vector<double> opening = std::exchange(seen, {});
    EXPECT_EQ(WriteBlocks("up.bin", Bytes(1 << 20), 1 << 20, 64 << 10), 0);
    // Phase 19 belongs to sending, as 23 above does to fetching.
    EXPECT_EQ(component->engine().Phase(), 19);
    // The same demands on both: enough samples, never falling, a real rise, and a middle value
    // that is neither 0 nor 100.
    for (const auto& [what, values] : {std::pair{"open", opening}, std::pair{"close", seen}}) {
        ASSERT_GT(values.size(), 4u) << what;
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << what;
        EXPECT_LT(values.front(), values.back()) << what;
        EXPECT_GT(values[values.size() / 2], 0.0) << what;
        EXPECT_LT(values[values.size() / 2], 100.0) << what;
    }
}

TEST_F(MtpTransfer, CancelledWholeFileBlockStepsEndWith24AndLeaveNothing) {
    phone->AddFile(internal, fake::kTop, "big.bin", Bytes(2 << 20));
    ASSERT_EQ(Connect(), 0);
    Set([&](fake::Phone& p) {
        p.partialReads = false;
        // One hook serves both halves of the test: it cancels the send made by closing, and later
        // the fetch made by opening.
        p.onMoved = [&](uint64_t done) {
            if (done >= (512 << 10)) component->CancelTransfer();
        };
    });
    // Closing: the object the device made for it goes again.
    EXPECT_EQ(WriteBlocks("up.bin", Bytes(2 << 20), 2 << 20, 64 << 10), 24);
    EXPECT_EQ(phone->Names(internal, fake::kTop), Strings{"big.bin"});
    EXPECT_EQ(Names(), Strings{"big.bin"});
    // The file counts as closed although closing it failed; otherwise the opening below would meet
    // a file still open.
    EXPECT_EQ(View().fileState, 0);
    // Opening: no file stays open.
    SetItem(RowOf("big.bin"));
    component->OpenFile("", 2, 0);
    EXPECT_EQ(Wait(), 24);
    EXPECT_EQ(View().fileState, 0);
    EXPECT_TRUE(Connected());
    EXPECT_EQ(ListFile().find("Cancelled"), std::string::npos) << "the tester's own doing";
    // Nothing is left in the way of the next file.
    Set([](fake::Phone& p) { p.onMoved = nullptr; });
    std::string got;
    size_t blocks = 0;
    EXPECT_EQ(ReadBlocks(RowOf("big.bin"), got, blocks), 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 2 MiB each.
    EXPECT_TRUE(got == Bytes(2 << 20)) << "the whole file, byte for byte";
}

TEST_F(MtpTransfer, SendGoesIntoTheDownloadFolderWithoutAConnection) {
    const uint32_t card = phone->AddStorage("SD card", 1 << 30, 1 << 30);
    const uint32_t download = phone->AddFolder(internal, fake::kTop, "Download");
    phone->AddFolder(card, fake::kTop, "Download");
    // Only detected, not connected: the send has to open the phone itself and let it go
    // afterwards.
    Detect();
    const auto local = Local("photo.jpg", Bytes(70000));
    component->SendFile(local.string(), "sent.jpg", 1);
    EXPECT_EQ(Wait(), 0);
    // Both storages have a Download folder; the file must be in the one of the first storage and
    // not on the card.
    const auto id = phone->Find(internal, download, "sent.jpg");
    ASSERT_TRUE(id);
    EXPECT_EQ(phone->Get(*id)->data, Bytes(70000));
    EXPECT_EQ(phone->live.load(), 0) << "the device is let go again";
    EXPECT_FALSE(Connected());
    // The same name again meets the file just sent, and a name that would climb out of the folder
    // is refused with 2.
    component->SendFile(local.string(), "sent.jpg", 1);
    EXPECT_EQ(Wait(), 83);
    component->SendFile(local.string(), "../x", 1);
    EXPECT_EQ(Wait(), 2);
}

TEST_F(MtpTransfer, SendWithoutADownloadFolderGoesToTheTop) {
    // No Download folder exists here, and the phone is already connected, so the send must work
    // beside that connection and leave it open.
    ASSERT_EQ(Connect(), 0);
    component->SendFile(Local("a.txt", "abc").string(), "a.txt", 1);
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(phone->Find(internal, fake::kTop, "a.txt"));
    EXPECT_EQ(Names(), Strings{"a.txt"}) << "the connected view shows it";
    EXPECT_TRUE(Connected());
}

TEST_F(MtpTransfer, SendToAHeldDeviceIs21) {
    Detect();
    // Held only after the detection, so the entry already carries the name read from the phone.
    // The path in the message is made of bus and device number, three digits each.
    Set([](fake::Phone& p) { p.held = true; });
    component->SendFile(Local("a.txt", "abc").string(), "a.txt", 1);
    EXPECT_EQ(Wait(), 21);
    EXPECT_NE(ListFile().find("Test Pixel: cannot be opened (/dev/bus/usb/001/004)"),
              std::string::npos)
        << ListFile();
}

TEST_F(MtpTransfer, UnpluggedMidCopyEndsWith24AndTheDeviceReadsDisconnected) {
    phone->AddFile(internal, fake::kTop, "big.bin", Bytes(1 << 20));
    ASSERT_EQ(Connect(), 0);
    // The cable goes after 300000 of 1048576 bytes, when part of the file has already arrived.
    Set([](fake::Phone& p) { p.unplugAt = 300000; });
    EXPECT_EQ(CopyOut("big.bin", dir.path() / "big.bin"), 24);
    // Neither the file itself nor a partial one under another name may stay in the local folder.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "big.bin"));
    EXPECT_EQ(LocalFiles(dir.path()), (Strings{"mountinfo", "state"}));
    EXPECT_FALSE(Connected());
    // The handle is given back even though the phone is no longer there.
    EXPECT_EQ(phone->live.load(), 0);
    EXPECT_NE(ListFile().find("Test Pixel: the device went away"), std::string::npos);
    component->GoToRoot();
    // The operation that was running when the phone went ended with 24; one started afterwards
    // gets 21.
    EXPECT_EQ(Wait(), 21);

    // Plugged in again, it has a new device number; detecting finds it.
    Set([](fake::Phone& p) {
        p.present = true;
        p.unplugAt.reset();
        p.raw.devnum = 9;
    });
    // Clears the old entry first, so that the connection below is made to the phone as newly
    // detected, under device number 9.
    component->RemoveDevices();
    Wait();
    EXPECT_EQ(Connect(), 0);
    EXPECT_EQ(Names(), Strings{"big.bin"});
}

TEST_F(MtpTransfer, UnpluggedMidUploadOrBlockReadEndsWith24) {
    phone->AddFile(internal, fake::kTop, "big.bin", Bytes(1 << 20));
    ASSERT_EQ(Connect(), 0);
    // The phone goes 100000 bytes into the upload.
    Set([](fake::Phone& p) { p.unplugAt = 100000; });
    EXPECT_EQ(CopyIn(Local("up.bin", Bytes(1 << 20)), "up.bin"), 24);
    EXPECT_FALSE(Connected());

    Set([](fake::Phone& p) {
        p.present = true;
        p.unplugAt.reset();
    });
    // Connect() detects again, which is enough to reach the phone once it is back.
    ASSERT_EQ(Connect(), 0);
    SetItem(RowOf("big.bin"));
    component->OpenFile("", 2, 0);
    ASSERT_EQ(Wait(), 0);
    // Set only after the file is open. The first block still comes through, and the second meets
    // the unplug.
    Set([](fake::Phone& p) { p.unplugAt = 300000; });
    component->ReadBlock();
    EXPECT_EQ(Wait(), 0);
    component->ReadBlock();
    EXPECT_EQ(Wait(), 24);
    EXPECT_FALSE(Connected());
    // The next step finds the device gone before it starts.
    component->ReadBlock();
    EXPECT_EQ(Wait(), 21);
    component->CloseFile();
    // Closing a file opened for reading succeeds even without the phone.
    EXPECT_EQ(Wait(), 0);
}

TEST_F(MtpTransfer, UnpluggedWhileIdleReadsDisconnectedAndTheNextStepIs21) {
    ASSERT_EQ(Connect(), 0);
    // No operation follows this change, so the component has to notice the loss by itself.
    Set([](fake::Phone& p) { p.present = false; });
    // The component looks while idle, as for a pulled drive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends as soon as the loss is noticed; the 10 seconds are only the limit after which the check
    // below fails.
    while (Connected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Connected());
    component->Refresh();
    EXPECT_EQ(Wait(), 21);
    // A copy is turned away with the same 21 as a refresh.
    EXPECT_EQ(CopyIn(Local("a.txt", "a"), "a.txt"), 21);
}
}  // namespace

namespace {
std::string LastFailure(tessaro::Component& component) {
    _variant_t value;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. A result that is
    // no string comes back as "?", which none of the searched texts match.
    EXPECT_EQ(component.GetOption("LastFailure", &value), S_OK);
    // `true` makes _bstr_t copy the string, so that it and the variant each free their own.
    return value.vt == VT_BSTR ? _bstr_t(value.bstrVal, true).narrow() : std::string("?");
}

// What the device said of a failed upload is the component's reason for it.
TEST_F(MtpTransfer, ThePhonesWordsAreTheReasonOfTheFailure) {
    ASSERT_EQ(Connect(), 0);
    const auto local = Local("up.bin", Bytes(500000));
    Set([&](fake::Phone& p) {
        // Breaks after 200000 of 500000 bytes, so the reason has to come from the phone's answer
        // and not from a check made beforehand.
        p.breakAt = 200000;
        p.breakWith = fake::Ptp(0x200C, "Store Full");
    });
    EXPECT_EQ(CopyIn(local, "up.bin"), 28);
    // The code 28 alone does not tell who refused; the option keeps the phone's own text with its
    // response code in hex.
    EXPECT_NE(LastFailure(*component).find("Error 200c: Store Full"), std::string::npos)
        << LastFailure(*component);
}
}  // namespace

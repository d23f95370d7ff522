// What every driver does the same: the same calls give the same results,
// byte for byte and code for code, whatever carries the files. A behaviour a
// driver cannot have is skipped by name, with the reason it declared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "tessaro/Codes.h"
#include "tests/tessaro/conformance/Rigs.h"
#ifdef QUILLON_CONFORMANCE_PHONE
#include "tests/tessaro/conformance/PhoneRig.h"
#endif
#ifdef QUILLON_CONFORMANCE_IPHONE
#include "tests/rigs/iphone/ConformanceRig.h"
#endif

namespace conformance {
namespace {
namespace stdfs = std::filesystem;
using namespace tessaro;
using Strings = std::vector<std::string>;

// The i / 251 term keeps the data from repeating every 256 bytes, so a block that is lost, doubled
// or put in the wrong place changes the comparison. With seed 7, index 1 gives 7 and index 257
// gives 1799 + 1 = 1800, which is 8 after the mask.
std::string Bytes(size_t n, int seed = 7) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * seed + i / 251) & 0xFF);
    return s;
}

// A file that cannot be opened gives nullopt, while an empty one gives "", so a test can tell a
// missing file from an empty copy.
std::optional<std::string> ReadLocal(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary: it closes at the end of the statement, so the bytes are out before
// the next line reads or copies the file. An existing file is truncated first.
void WriteLocal(const stdfs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Sorted, because a directory iterator promises no order. Dot files are listed too, which is how a
// leftover temporary shows up in the checks.
Strings LocalNames(const stdfs::path& folder) {
    Strings names;
    for (const auto& e : stdfs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets access and modification time to an absolute time in seconds since the epoch, not to an age:
// callers pass now - 3600 for an hour ago.
void Age(const stdfs::path& file, int64_t seconds) {
    const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ::utimes(file.c_str(), times);
}

// Each test gets a fresh rig and a connected device. Names() and Row() see what the component
// lists, while rig.Names() and rig.Read() look at the device's side directly; tests compare the
// two. The helpers return the component's code unchanged so that a test can expect a failure.
template <typename R>
class Conformance : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests use device without
    // checking it again.
    void SetUp() override {
        device = rig.Open();
        ASSERT_TRUE(device);
        ASSERT_EQ(device->Connect(rig.Mode(), watch), 0);
    }

    // Skips the test when the driver declared it cannot do `ability`.
    bool Lacks(kit::Ability ability) {
        // A driver without a seam has declared nothing, so it counts as able and the test runs.
        const kit::Storage* seam = rig.Seam(*device);
        return seam != nullptr && !kit::LackOf(*seam, ability).empty();
    }
    // Call it only after Lacks() returned true: it dereferences the seam without the null check
    // made there.
    std::string Reason(kit::Ability ability) {
        return std::string(kit::LackOf(*rig.Seam(*device), ability));
    }

    Strings Names() {
        Strings names;
        for (const Item& item : *device->Items()) names.push_back(item.rawName);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Rows are positions in the current listing, so tests look them up right before use. A missing
    // name records a failure and answers one past the end, and the test goes on with that index.
    size_t Row(const std::string& name) {
        const auto& items = *device->Items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].rawName == name) return i;
        ADD_FAILURE() << "no row " << name;
        return items.size();
    }
    // Each upload has its own numbered source file, removed whatever the code was, so later checks
    // of the local folder see only what downloads left there.
    LONG In(const std::string& data, const std::string& name, Progress& progress) {
        const stdfs::path from = rig.local.path() / ("up-" + std::to_string(next_++));
        WriteLocal(from, data);
        const LONG code = device->CopyIn(from.string(), name, progress);
        stdfs::remove(from);
        return code;
    }
    LONG In(const std::string& data, const std::string& name) {
        Watch w;
        return In(data, name, w);
    }
    LONG Out(const std::string& name, const stdfs::path& to, Progress& progress) {
        return device->CopyOut(Row(name), to.string(), progress);
    }
    LONG Out(const std::string& name, const stdfs::path& to) {
        Watch w;
        return Out(name, to, w);
    }
    LONG Refresh() { return device->Refresh(); }
    // Sends the data in pieces of 100000 bytes: 1 MiB goes as ten full pieces and one of 48576.
    // Empty data is opened and closed without a write. The size is announced as 32 bits, so data
    // must stay below 4 GiB.
    LONG WriteBlocks(const std::string& name, const std::string& data, Progress& progress,
                     Progress* closing = nullptr) {
        if (const LONG opened = device->OpenWrite(name, static_cast<uint32_t>(data.size())))
            return opened;
        LONG code = 0;
        for (size_t at = 0; code == 0 && at < data.size(); at += 100000) {
            const std::string block = data.substr(at, 100000);
            code = device->WriteBlock(reinterpret_cast<const BYTE*>(block.data()), block.size(),
                                      progress);
        }
        // Closed after a failed write too, with true to say that the file is given up. The first
        // failure is the one returned; a close code counts only when the writes went well.
        const LONG closed = device->CloseFileWatched(code != 0, closing ? *closing : progress);
        return code != 0 ? code : closed;
    }
    // Reads until the state is no longer kMore, so an empty file needs no block. With `opening`,
    // the progress of the open is kept apart from that of the blocks; without it both go to one
    // Watch.
    LONG ReadBlocks(const std::string& name, std::string& out, Progress& progress,
                    Progress* opening = nullptr) {
        if (const LONG opened = device->OpenReadWatched(Row(name), opening ? *opening : progress))
            return opened;
        LONG code = 0;
        std::vector<BYTE> block;
        while (code == 0 && device->FileState() == filestate::kMore) {
            code = device->ReadBlock(block, progress);
            EXPECT_LE(block.size(), rig.Block());
            out.append(block.begin(), block.end());
        }
        const LONG closed = device->CloseFile(code != 0);
        return code != 0 ? code : closed;
    }

    // Members are destroyed in reverse order, so device goes before the watch and the rig it was
    // opened from. Keep rig declared first.
    R rig;
    // For calls whose progress does not matter: its cancelAt stays at the maximum, so it does not
    // cancel.
    Watch watch;
    std::unique_ptr<Device> device;
    int next_ = 0;
};

#ifdef QUILLON_CONFORMANCE_PHONE
// A program of its own: the emulated cable wants umockdev's preload and one
// rig per process.
using Drivers = ::testing::Types<PhoneRig>;
#elif defined(QUILLON_CONFORMANCE_IPHONE)
// The stand-in phone, one per test, behind the real libimobiledevice.
using Drivers = ::testing::Types<IphoneRig>;
#else
using Drivers = ::testing::Types<FolderRig, IpodFolderRig, FakeMtpRig, BluetoothRig>;
#endif
// Gives the typed suites readable names in the test output instead of bare indexes. A type that is
// not listed here still runs, under "Driver".
class DriverNames {
  public:
    template <typename T>
    static std::string GetName(int) {
        if (std::is_same_v<T, FolderRig>) return "Folder";
        if (std::is_same_v<T, IpodFolderRig>) return "IpodFolders";
        if (std::is_same_v<T, FakeMtpRig>) return "Mtp";
        if (std::is_same_v<T, BluetoothRig>) return "Bluetooth";
#ifdef QUILLON_CONFORMANCE_PHONE
        if (std::is_same_v<T, PhoneRig>) return "MtpPhone";
#endif
#ifdef QUILLON_CONFORMANCE_IPHONE
        if (std::is_same_v<T, IphoneRig>) return "Iphone";
#endif
        return "Driver";
    }
};
// Each TYPED_TEST below runs once for every type in Drivers. The fixture is a dependent base class
// there, which is why its members are reached through this->.
TYPED_TEST_SUITE(Conformance, Drivers, DriverNames);

TYPED_TEST(Conformance, CreatesRenamesAndDeletesAFolderWithAllItHolds) {
    const Strings before = this->Names();
    const Strings raw = this->rig.Names("");
    ASSERT_EQ(this->device->CreateFolder("Dir"), 0);
    // A device that makes a new folder its current one is already there.
    const Strings shown = this->Names();
    // Where CreateFolder has already moved into the folder, the listing is that of Dir itself and
    // has no such row, so Row("Dir") would fail the test.
    if (std::find(shown.begin(), shown.end(), "Dir") != shown.end()) {
        ASSERT_EQ(this->device->GoDown(this->Row("Dir")), 0);
    }
    ASSERT_EQ(this->In("inner", "inner.txt"), 0);
    // Gives the later delete a subfolder to deal with as well as a file. GoToRoot leads back
    // whether or not the driver entered the new folder.
    ASSERT_EQ(this->device->CreateFolder("Deeper"), 0);
    EXPECT_EQ(this->rig.Read("Dir/inner.txt"), "inner");
    ASSERT_EQ(this->device->GoToRoot(), 0);
    ASSERT_EQ(this->device->Rename(this->Row("Dir"), "Renamed"), 0);
    EXPECT_EQ(this->rig.Read("Renamed/inner.txt"), "inner");
    ASSERT_EQ(this->device->Delete(this->Row("Renamed"), this->watch), 0);
    EXPECT_EQ(this->Names(), before);
    EXPECT_EQ(this->rig.Names(""), raw);
    EXPECT_FALSE(this->rig.Read("Renamed/inner.txt"));
}

TYPED_TEST(Conformance, CopiesBothWaysByteForByte) {
    struct Case {
        const char* name;
        size_t size;
    };
    // The sizes sit at the edges: nothing, a single byte, one byte that spills into a second
    // block, many blocks, and a name outside ASCII.
    const Case cases[] = {
        {"empty.bin", 0},
        {"one.bin", 1},
        {"block-plus-one.bin", this->rig.Block() + 1},
        {"thirty.bin", 30u << 20},
        {"Grüße – 写真.jpg", 70000},
    };
    const auto slow = this->rig.CannotProvoke(Provoke::BigCopies);
    for (const Case& c : cases) {
        // Only the case over 1 MiB is left out. GTEST_SKIP would end the whole test and lose the
        // small cases with it.
        if (c.size > (1u << 20) && !slow.empty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << slow << "\n";
            continue;
        }
        // The seed runs from 3 to 15 by size, so the cases differ in content: 70000 % 13 is 8,
        // which gives 11.
        const std::string data = Bytes(c.size, static_cast<int>(c.size % 13) + 3);
        ASSERT_EQ(this->In(data, c.name), 0) << c.name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the name and not megabytes of
        // data.
        EXPECT_TRUE(this->rig.Read(c.name) == data) << c.name;
        // The same local file serves every case, so from the second one on the copy also has to
        // replace an existing file.
        const stdfs::path back = this->rig.local.path() / "back.bin";
        ASSERT_EQ(this->Out(c.name, back), 0) << c.name;
        EXPECT_TRUE(ReadLocal(back) == data) << c.name;
        const auto& item = (*this->device->Items())[this->Row(c.name)];
        EXPECT_EQ(item.size, c.size) << c.name;
    }
}

TYPED_TEST(Conformance, AnExistingNameIs83AndChangesNothing) {
    this->rig.AddFile("taken.txt", "old", 0);
    this->rig.AddFile("Folder/x.txt", "x", 0);
    // AddFile works behind the component's back; without a refresh Row() would not find the new
    // names.
    ASSERT_EQ(this->Refresh(), 0);
    EXPECT_EQ(this->In("new", "taken.txt"), 83);
    EXPECT_EQ(this->device->CreateFolder("Folder"), 83);
    EXPECT_EQ(this->device->Rename(this->Row("taken.txt"), "Folder"), 83);
    EXPECT_EQ(this->device->OpenWrite("taken.txt", 3), 83);
    EXPECT_EQ(this->rig.Read("taken.txt"), "old");
    EXPECT_EQ(this->rig.Read("Folder/x.txt"), "x");
}

// What the listing shows may be older than the device: a file removed
// behind the component's back is no reason to refuse its name.
TYPED_TEST(Conformance, ANameFreedSinceTheListingIsTakenAgain) {
    ASSERT_EQ(this->In("first", "again.txt"), 0);
    // No refresh follows on purpose: the component's listing may still hold the name when the next
    // copy asks for it.
    this->rig.Remove("again.txt");
    EXPECT_EQ(this->In("second", "again.txt"), 0);
    EXPECT_EQ(this->rig.Read("again.txt"), "second");
    this->rig.Remove("again.txt");
    EXPECT_EQ(this->device->CreateFolder("again.txt"), 0);
}

TYPED_TEST(Conformance, CancelledCopiesLeaveNothingOnEitherSide) {
    const Strings before = this->rig.Names("");
    Watch up;
    // The cancel comes with the first report that brings the total to 300000 or more. In steps of
    // 262144 that would be the second, at 524288, well inside the 2 MiB.
    up.cancelAt = 300000;
    EXPECT_EQ(this->In(Bytes(2 << 20), "up.bin", up), 24);
    EXPECT_EQ(this->rig.Names(""), before) << "nothing on the device, no temporary either";
    EXPECT_EQ(this->Refresh(), 0);

    this->rig.AddFile("down.bin", Bytes(2 << 20), 0);
    ASSERT_EQ(this->Refresh(), 0);
    const stdfs::path local = this->rig.local.path() / "down.bin";
    // The destination exists beforehand, so a copy that wrote straight into it would be caught
    // when the cancel leaves it damaged.
    WriteLocal(local, "the tester's own");
    Watch down;
    down.cancelAt = 300000;
    EXPECT_EQ(this->Out("down.bin", local, down), 24);
    EXPECT_EQ(ReadLocal(local), "the tester's own");
    EXPECT_EQ(LocalNames(this->rig.local.path()), Strings{"down.bin"});
    EXPECT_TRUE(this->device->IsConnected());
}

TYPED_TEST(Conformance, AFullDeviceIs28AndLeavesNothing) {
    if (const auto why = this->rig.CannotProvoke(Provoke::FullDevice); !why.empty())
        GTEST_SKIP() << why;
    const Strings before = this->rig.Names("");
    const stdfs::path from = this->rig.local.path() / "big.bin";
    WriteLocal(from, Bytes(1 << 20));
    {
        // Must be a named variable: the room comes back when the object goes, and a temporary
        // would go before the copy started. The braces end the shortage before the device is
        // looked at again.
        const auto full = this->rig.Full();
        EXPECT_EQ(this->device->CopyIn(from.string(), "big.bin", this->watch), 28);
    }
    EXPECT_EQ(this->rig.Names(""), before);
    EXPECT_TRUE(this->device->IsConnected());
}

TYPED_TEST(Conformance, AFullLocalDiskIs34AndKeepsTheOldFile) {
    this->rig.AddFile("big.bin", Bytes(1 << 20), 0);
    ASSERT_EQ(this->Refresh(), 0);
    const stdfs::path local = this->rig.local.path() / "local.bin";
    WriteLocal(local, "precious");
    LONG code = 0;
    {
        // 64 KiB against a file of 1 MiB, so the write fails partway. The limit holds for the
        // whole process, so the files are prepared before it and checked after it.
        FileSizeLimit full(64 << 10);
        code = this->Out("big.bin", local);
    }
    EXPECT_EQ(code, 34);
    EXPECT_EQ(ReadLocal(local), "precious");
    EXPECT_EQ(LocalNames(this->rig.local.path()), Strings{"local.bin"});
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG, and this is the system's text
    // for it.
    EXPECT_NE(this->device->FailureReason().find("File too large"), std::string::npos)
        << this->device->FailureReason();
}

TYPED_TEST(Conformance, ADeviceGoneMidCopyIs24AndThenIdle21) {
    this->rig.AddFile("big.bin", Bytes(2 << 20), 0);
    ASSERT_EQ(this->Refresh(), 0);
    Watch down;
    down.atBytes = 300000;
    // Runs inside the progress call that reaches 300000 bytes, once, so the device goes while the
    // copy is under way. That copy answers 24; later calls find no device and answer 21.
    down.at = [this] { this->rig.Unplug(); };
    EXPECT_EQ(this->Out("big.bin", this->rig.local.path() / "big.bin", down), 24);
    EXPECT_TRUE(LocalNames(this->rig.local.path()).empty());
    EXPECT_FALSE(this->device->IsConnected());
    EXPECT_EQ(this->device->GoToRoot(), 21);
    EXPECT_EQ(this->In("a", "a.txt"), 21);
}

TYPED_TEST(Conformance, ADeviceGoneMidUploadIs24) {
    Watch up;
    up.atBytes = 300000;
    up.at = [this] { this->rig.Unplug(); };
    EXPECT_EQ(this->In(Bytes(2 << 20), "big.bin", up), 24);
    EXPECT_FALSE(this->device->IsConnected());
}

TYPED_TEST(Conformance, ADeviceGoneMidListingIs24) {
    if (const auto why = this->rig.CannotProvoke(Provoke::GoneMidListing); !why.empty())
        GTEST_SKIP() << why;
    this->rig.AddFile("Many/a.txt", "a", 0);
    ASSERT_EQ(this->Refresh(), 0);
    // Looked up before the loss is armed, so that GoDown's listing is the one it strikes.
    const size_t row = this->Row("Many");
    this->rig.GoneInNextListing();
    EXPECT_EQ(this->device->GoDown(row), 24);
    EXPECT_FALSE(this->device->IsConnected());
    EXPECT_EQ(this->device->Refresh(), 21);
}

TYPED_TEST(Conformance, ADeviceGoneMidBlockReadIs24) {
    // A file that came over whole when it was opened needs the device no more.
    if (this->Lacks(kit::Ability::ReadPart)) GTEST_SKIP() << this->Reason(kit::Ability::ReadPart);
    this->rig.AddFile("big.bin", Bytes(2 << 20), 0);
    ASSERT_EQ(this->Refresh(), 0);
    ASSERT_EQ(this->device->OpenReadWatched(this->Row("big.bin"), this->watch), 0);
    std::vector<BYTE> block;
    // At 256 KiB a block, the 2 MiB file has seven more after this one, so the next read still
    // needs the device.
    ASSERT_EQ(this->device->ReadBlock(block, this->watch), 0);
    this->rig.Unplug();
    EXPECT_EQ(this->device->ReadBlock(block, this->watch), 24);
    EXPECT_FALSE(this->device->IsConnected());
    EXPECT_EQ(this->device->ReadBlock(block, this->watch), 21);
    // Closing has to work without the device: the caller can always let go of the file.
    EXPECT_EQ(this->device->CloseFile(false), 0);
}

TYPED_TEST(Conformance, HostileNamesFromTheCallerAreRefused) {
    const Strings before = this->rig.Names("");
    for (const char* bad : {"../x", "a/b", "..", ".", "", "a\\b"}) {
        // The same bad name gives 64 from CreateFolder but 2 from the calls that write a file.
        EXPECT_EQ(this->device->CreateFolder(bad), 64) << bad;
        EXPECT_EQ(this->In("x", bad), 2) << bad;
        EXPECT_EQ(this->device->OpenWrite(bad, 1), 2) << bad;
    }
    this->rig.AddFile("victim.txt", "v", 0);
    ASSERT_EQ(this->Refresh(), 0);
    EXPECT_EQ(this->device->Rename(this->Row("victim.txt"), "../victim.txt"), 2);
    EXPECT_EQ(this->rig.Read("victim.txt"), "v");
}

TYPED_TEST(Conformance, HostileNamesFromTheDeviceAreShownButNeverFollowed) {
    if (const auto why = this->rig.CannotProvoke(Provoke::HostileNames); !why.empty())
        GTEST_SKIP() << why;
    this->rig.AddHostile();
    this->rig.AddFile("plain.txt", "p", 0);
    ASSERT_EQ(this->Refresh(), 0);
    // Taken after the odd names are in place, so the last comparison shows that none of them was
    // renamed or deleted.
    const Strings before = this->rig.Names("");
    EXPECT_EQ(this->Names(), (Strings{"../escape.txt", "a/b.txt", "plain.txt"}))
        << "an empty name, \".\" and \"..\" cannot be a row";
    for (const char* name : {"../escape.txt", "a/b.txt"}) {
        const size_t row = this->Row(name);
        // Reading such a row answers 32, changing it answers 2, and the local folder stays empty.
        EXPECT_EQ(this->device->CopyOut(row, (this->rig.local.path() / "x").string(), this->watch),
                  32)
            << name;
        EXPECT_EQ(this->device->OpenRead(row), 32) << name;
        EXPECT_EQ(this->device->Rename(row, "y"), 2) << name;
        EXPECT_EQ(this->device->Delete(row, this->watch), 2) << name;
    }
    EXPECT_EQ(this->rig.Names(""), before);
    EXPECT_TRUE(LocalNames(this->rig.local.path()).empty());
}

TYPED_TEST(Conformance, ALocalDestinationThatIsNoFileIsRefusedAndLeft) {
    this->rig.AddFile("a.txt", "device's", 0);
    ASSERT_EQ(this->Refresh(), 0);
    const stdfs::path fifo = this->rig.local.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const stdfs::path target = this->rig.local.path() / "target.txt";
    WriteLocal(target, "target");
    const stdfs::path link = this->rig.local.path() / "link";
    stdfs::create_symlink(target, link);
    const stdfs::path folder = this->rig.local.path() / "folder";
    stdfs::create_directory(folder);
    // The link points to a regular file, so following it would overwrite target.txt. Opening a
    // fifo for writing would wait for a reader.
    for (const auto& to : {fifo, link, folder}) EXPECT_EQ(this->Out("a.txt", to), 33) << to;
    EXPECT_TRUE(stdfs::is_fifo(fifo));
    EXPECT_TRUE(stdfs::is_symlink(link));
    EXPECT_EQ(ReadLocal(target), "target");
    EXPECT_EQ(LocalNames(this->rig.local.path()),
              (Strings{"fifo", "folder", "link", "target.txt"}));
}

TYPED_TEST(Conformance, LeftoverTemporariesAreHiddenAndCleaned) {
    const int64_t now = ::time(nullptr);
    this->rig.AddFile(".tessaro-0123456789.part", "killed run", now - 3600);
    // Dated an hour ahead, so it cannot look old however long the test takes.
    this->rig.AddFile(".tessaro-abcdefghij.part", "a run still writing", now + 3600);
    ASSERT_EQ(this->Refresh(), 0);
    // rfind with position 0 matches only at the start, so npos means the name does not begin with
    // the prefix.
    for (const auto& name : this->Names()) EXPECT_EQ(name.rfind(".tessaro-", 0), std::string::npos);
    ASSERT_EQ(this->In("new", "new.txt"), 0);
    const Strings after = this->rig.Names("");
    EXPECT_EQ(std::count(after.begin(), after.end(), ".tessaro-0123456789.part"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), ".tessaro-abcdefghij.part"), 1);

    // The tester's side: the next copy into a folder cleans it too.
    const stdfs::path old = this->rig.local.path() / ".tessaro-local00000.part";
    WriteLocal(old, "killed");
    // Must follow the write, which sets the modification time to now.
    Age(old, now - 3600);
    ASSERT_EQ(this->Out("new.txt", this->rig.local.path() / "new.txt"), 0);
    EXPECT_EQ(LocalNames(this->rig.local.path()), Strings{"new.txt"});
}

// Only the names the component gives its temporaries are taken for them: a
// file of the tester's that merely begins and ends alike is shown and kept,
// on the device and locally.
TYPED_TEST(Conformance, FilesThatOnlyLookLikeTemporariesAreShownAndKept) {
    const int64_t now = ::time(nullptr);
    const std::string mine = ".tessaro-holiday-notes.part";
    // As old as the leftover that is removed in the test above, so only its name can save it.
    this->rig.AddFile(mine, "the tester's", now - 3600);
    ASSERT_EQ(this->Refresh(), 0);
    const Strings shown = this->Names();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), mine), 1);
    ASSERT_EQ(this->In("new", "new.txt"), 0);
    const Strings after = this->rig.Names("");
    EXPECT_EQ(std::count(after.begin(), after.end(), mine), 1) << "a file of the tester's went";

    const stdfs::path local = this->rig.local.path() / ".tessaro-my-backup.part";
    WriteLocal(local, "kept");
    Age(local, now - 3600);
    ASSERT_EQ(this->Out("new.txt", this->rig.local.path() / "new.txt"), 0);
    EXPECT_EQ(LocalNames(this->rig.local.path()), (Strings{".tessaro-my-backup.part", "new.txt"}));
}

TYPED_TEST(Conformance, BlockReadAndWriteReportGrowingProgressAndStopOnCancel) {
    const std::string data = Bytes(1 << 20);
    Watch up;
    Watch closing;  // a device that takes files only whole takes it here
    ASSERT_EQ(this->WriteBlocks("blocks.bin", data, up, &closing), 0);
    EXPECT_TRUE(this->rig.Read("blocks.bin") == data);
    // More than three reports rule out one jump to the end; the 1 MiB goes up in eleven pieces.
    ASSERT_GT(up.percents.size(), 3u);
    EXPECT_TRUE(std::is_sorted(up.percents.begin(), up.percents.end()));
    EXPECT_EQ(up.percents.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(closing.percents.begin(), closing.percents.end()));

    Watch down;
    Watch opening;  // a device that hands files over only whole hands it here
    std::string got;
    ASSERT_EQ(this->ReadBlocks("blocks.bin", got, down, &opening), 0);
    EXPECT_TRUE(std::is_sorted(opening.percents.begin(), opening.percents.end()));
    EXPECT_TRUE(got == data);
    ASSERT_GT(down.percents.size(), 3u);
    EXPECT_TRUE(std::is_sorted(down.percents.begin(), down.percents.end()));
    EXPECT_EQ(down.percents.back(), 100.0);

    // Cancelled: each way stops, and nothing is left on the device.
    const Strings before = this->rig.Names("");
    Watch stopUp;
    stopUp.cancelAt = 300000;
    EXPECT_EQ(this->WriteBlocks("cancelled.bin", data, stopUp), 24);
    EXPECT_EQ(this->rig.Names(""), before);
    EXPECT_EQ(this->device->FileState(), filestate::kClosed);
    Watch stopDown;
    stopDown.cancelAt = 300000;
    std::string part;
    // A driver that fetches the whole file on opening may be cancelled there; part then stays
    // empty and the checks below still hold.
    EXPECT_EQ(this->ReadBlocks("blocks.bin", part, stopDown), 24);
    EXPECT_LT(part.size(), data.size());
    EXPECT_EQ(this->device->FileState(), filestate::kClosed);
}

TYPED_TEST(Conformance, BlockReadsAskForPartsWhereTheDriverCan) {
    if (this->Lacks(kit::Ability::ReadPart)) GTEST_SKIP() << this->Reason(kit::Ability::ReadPart);
    this->rig.AddFile("part.bin", Bytes(3 << 20), 0);
    ASSERT_EQ(this->Refresh(), 0);
    // Opening moves nothing: the blocks come as they are asked for.
    Watch opening;
    ASSERT_EQ(this->device->OpenReadWatched(this->Row("part.bin"), opening), 0);
    EXPECT_EQ(opening.moved, 0u);
    std::vector<BYTE> block;
    ASSERT_EQ(this->device->ReadBlock(block, opening), 0);
    // The file is 3 MiB, so the first block has to be a full one, not a short rest.
    EXPECT_EQ(block.size(), this->rig.Block());
    EXPECT_EQ(this->device->CloseFile(false), 0);
}
}  // namespace
}  // namespace conformance

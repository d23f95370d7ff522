// What an MTP phone does wrong and the driver must not pass on as success: a
// send it cannot hold, a listing it stops answering, leftovers of a killed
// run, and the tester's own side failing during a copy.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include <csignal>

#include "tests/tessaro/mtp/MtpFixture.h"

namespace {
using namespace tessaro;
using Strings = std::vector<std::string>;

class MtpFault : public MtpFixture {
  protected:
    void Set(const std::function<void(fake::Phone&)>& change) {
        std::lock_guard lock(phone->mutex);
        change(*phone);
    }
    std::vector<std::string> LocalNames() {
        Strings names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A responder that takes more than it has room for keeps a cut file and says
// it is done: what cannot fit is refused first, and what came out short goes.
TEST_F(MtpFault, ASendThatCannotFitIs28AndLeavesNothing) {
    Set([](fake::Phone& p) {
        p.ignoresRoom = true;
        p.storages[0].freeBytes = 2 << 20;
    });
    ASSERT_EQ(Connect(), 0);
    const auto local = Local("five.bin", Bytes(5 << 20));
    EXPECT_EQ(CopyIn(local, "five.bin"), 28);
    EXPECT_EQ(phone->sends, 0) << "refused before any byte";
    EXPECT_EQ(phone->Count(), 0u);

    // Its free space said nothing useful: the object it kept is looked at.
    Set([](fake::Phone& p) {
        p.storages[0].freeBytes = 64 << 20;
        p.keepAtMost = 2 << 20;
    });
    component->Refresh();
    ASSERT_EQ(Wait(), 0);
    EXPECT_EQ(CopyIn(local, "five.bin"), 28);
    EXPECT_EQ(phone->sends, 1);
    EXPECT_EQ(phone->Names(internal, fake::kTop), Strings{}) << "the short object went";
    EXPECT_EQ(Names(), Strings{});
    EXPECT_NE(ListFile().find("Test Pixel: the device kept 2097152 of 5242880 bytes"),
              std::string::npos)
        << ListFile();
    // The same for a file written block by block.
    component->OpenFile("blocks.bin", 1, 3 << 20);
    ASSERT_EQ(Wait(), 0);
    const std::string data = Bytes(3 << 20);
    component->WriteBlock(std::vector<BYTE>(data.begin(), data.end()));
    ASSERT_EQ(Wait(), 0);
    component->CloseFile();
    EXPECT_EQ(Wait(), 28);
    EXPECT_EQ(phone->Count(), 0u);
}

// The tester's disk filling up is the tester's side: 34, with the reason in
// the device-list file, and the old local file kept.
TEST_F(MtpFault, AFullLocalDiskIs34WithTheRealReason) {
    phone->AddFile(internal, fake::kTop, "big.bin", Bytes(1 << 20));
    ASSERT_EQ(Connect(), 0);
    const auto local = Local("local.bin", "precious");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64 << 10;  // a file may not grow past 64 KiB: a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const LONG code = CopyOut("big.bin", local);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, 34);
    EXPECT_EQ(Read(local), "precious");
    EXPECT_EQ(LocalNames(), (Strings{"local.bin", "mountinfo", "state"}));
    EXPECT_EQ(ListFile().find("Cancelled"), std::string::npos) << ListFile();
    EXPECT_NE(ListFile().find("Test Pixel: File too large: " + local.string()), std::string::npos)
        << ListFile();
    EXPECT_NE(component->engine().Result(), 28);
}

// The destination of a copy from the phone, when it exists, must be a
// regular file: a FIFO, a link or a device node is refused and left alone.
TEST_F(MtpFault, ACopyOntoANodeThatIsNotAFileIs33AndLeavesIt) {
    phone->AddFile(internal, fake::kTop, "a.txt", "phone's");
    ASSERT_EQ(Connect(), 0);
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto target = Local("target.txt", "target");
    const auto link = dir.path() / "link";
    std::filesystem::create_symlink(target, link);
    std::vector<std::filesystem::path> nodes{fifo, link};
    // A device node of the test's own (the null device's numbers), where the
    // test may make one: never the system's.
    const auto node = dir.path() / "null";
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) nodes.push_back(node);
    for (const auto& to : nodes) EXPECT_EQ(CopyOut("a.txt", to), 33) << to;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Read(target), "target");
    if (nodes.size() == 3) {
        EXPECT_TRUE(std::filesystem::is_character_file(node));
    }
    EXPECT_EQ(phone->gets, 0) << "refused before the phone is asked";
}

// A killed run leaves its temporary objects: never shown, and removed by the
// next write into their folder when they are older than this run.
TEST_F(MtpFault, LeftoverTemporariesAreHiddenAndCleaned) {
    const int64_t now = ::time(nullptr);
    phone->AddFile(internal, fake::kTop, ".tessaro-0123456789.part", "old", now - 3600);
    phone->AddFile(internal, fake::kTop, ".tessaro-abcdefghij.part", "another run's", now + 3600);
    phone->AddFile(internal, fake::kTop, "kept.txt", "k");
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(Names(), Strings{"kept.txt"});
    EXPECT_EQ(CopyIn(Local("new.txt", "new"), "new.txt"), 0);
    EXPECT_EQ(phone->Names(internal, fake::kTop),
              (Strings{".tessaro-abcdefghij.part", "kept.txt", "new.txt"}));
    EXPECT_EQ(Names(), (Strings{"kept.txt", "new.txt"}));
}

// A listing the phone cannot finish because it went away is an error of the
// operation, never a shorter level.
TEST_F(MtpFault, AListingCutShortByAnUnplugIs24) {
    const uint32_t many = phone->AddFolder(internal, fake::kTop, "Many");
    phone->AddFile(internal, many, "a.txt", "a");
    ASSERT_EQ(Connect(), 0);
    Set([&](fake::Phone& p) {
        p.onList = [&] {
            std::lock_guard lock(phone->mutex);
            phone->present = false;
        };
    });
    EXPECT_EQ(Down("Many"), 24);
    EXPECT_FALSE(Connected());
    EXPECT_NE(ListFile().find("Test Pixel: the device went away"), std::string::npos);
    component->FirstItem();
    EXPECT_EQ(Wait(), 21) << "the next step finds it gone";
}
}  // namespace

namespace {
// A folder of thousands of objects takes seconds to list over USB: a copy
// into it reads it once afterwards (to see what the device kept, and to show
// it), never twice.
TEST_F(MtpFault, ACopyReadsItsFolderOnceAfterwards) {
    ASSERT_EQ(Connect(), 0);
    {
        std::lock_guard lock(phone->mutex);
        phone->listed.clear();
    }
    EXPECT_EQ(CopyIn(Local("a.txt", "a"), "a.txt"), 0);
    EXPECT_EQ(phone->listed, (std::vector<std::pair<uint32_t, uint32_t>>{{internal, fake::kTop}}));
    EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}
}  // namespace

namespace {
// A phone that stops answering in the middle of listing its top holds libmtp
// for its whole USB timeout: CancelConnect ends the connection at once all
// the same, and the phone can be connected again once it answers.
TEST_F(MtpFault, CancelConnectStopsAListingThePhoneNeverFinishes) {
    phone->AddFile(internal, fake::kTop, "a.txt", "a");
    phone->listStallMs = 3000;
    Detect();
    component->SelectDevice(0);
    const auto start = std::chrono::steady_clock::now();
    component->Connect(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    component->CancelConnect();
    EXPECT_EQ(Wait(), 21);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FALSE(Connected());
    EXPECT_NE(ListFile().find("Test Pixel: stopped answering"), std::string::npos) << ListFile();

    phone->listStallMs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (phone->live.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(phone->live.load(), 0) << "the given-up listing lets the phone go when it ends";
    component->Connect(1);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}
}  // namespace

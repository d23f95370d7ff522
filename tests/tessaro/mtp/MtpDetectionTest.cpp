// Finding MTP devices: when they are searched, what they are called and
// what kind of device each is, and a device another program holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tessaro/UsbSurvey.h"
#include "tessaro/mtp/Category.h"
#include "tessaro/mtp/Driver.h"
#include "tessaro/mtp/Holder.h"
#include "tests/tessaro/UsbSysfs.h"
#include "tests/tessaro/mtp/MtpFixture.h"

namespace {
using namespace tessaro;

// The tests share the fixture's one phone and change it between detections. Codes are what Wait()
// gives back: 0 when something was listed, 20 when nothing was, 21 when a listed device could not
// be connected.
class MtpDetection : public MtpFixture {};

TEST_F(MtpDetection, SearchedOnlyWhenAskedForAndEnabled) {
    struct Case {
        bool needMtp;
        LONG mask;
        LONG count;
    };
    // With the flag on, mask 0 finds the phone just as 8 and 4096 do, while 4 does not. With the
    // flag off neither 8 nor 0 finds it, so the flag outranks the mask.
    const Case cases[] = {{true, 8, 1}, {true, 0, 1},  {true, 4096, 1},
                          {true, 4, 0}, {false, 8, 0}, {false, 0, 0}};
    for (const Case& c : cases) {
        SetFlag("NeedMTP", c.needMtp);
        Detect(c.mask);
        EXPECT_EQ(Count(), c.count) << "NeedMTP " << c.needMtp << " mask " << c.mask;
    }
}

// The test's own library serves phones that are on no bus: what sysfs shows
// does not keep them from being found.
TEST_F(MtpDetection, APhoneBehindALibraryOfTheTestsOwnIsFoundWhateverTheBusShows) {
    UsbSysfs(dir.path() / "sys").Hubs().Plug("1-2", "00", {"03"});
    // The tree stands in dir/sys, the folder the fixture hands the component as env.sysfs. This
    // line proves that the survey of it fits no device, so the find below owes nothing to the bus.
    ASSERT_EQ(SurveyUsb(dir.path() / "sys"), UsbSurvey::kNoneFits);
    EXPECT_EQ(Detect(), 0);
    EXPECT_EQ(Count(), 1);
}

TEST_F(MtpDetection, ListsTheDevicesIdentityAndLetsItGo) {
    EXPECT_EQ(Detect(), 0);
    // ASSERT and not EXPECT, because View() indexes the list with the current row and needs at
    // least one entry.
    ASSERT_EQ(Count(), 1);
    const DeviceView view = View();
    EXPECT_EQ(view.identity.name, "Test Pixel");
    EXPECT_EQ(view.identity.connection, 8);
    EXPECT_EQ(view.identity.category, 21);
    EXPECT_EQ(view.identity.model, 0x4ee1);
    EXPECT_EQ(view.identity.manufacturer, "Google");
    EXPECT_EQ(view.identity.serial, "SER123");
    EXPECT_EQ(view.identity.firmware, "14.0");
    EXPECT_EQ(view.services, 16);
    EXPECT_FALSE(view.connected);
    // Read and released: a device held while merely listed would be out of
    // the desktop's reach.
    EXPECT_EQ(phone->opens, 1);
    EXPECT_EQ(phone->live.load(), 0);
    // The list file separates its columns with tabs and writes the model in decimal: 0x4ee1 is
    // 20193.
    EXPECT_NE(ListFile().find("Test Pixel\t8\t21\t20193"), std::string::npos) << ListFile();
}

TEST_F(MtpDetection, NameFallsBackToMakerAndModelThenToTheTable) {
    {
        std::lock_guard lock(phone->mutex);
        // Without a friendly name the phone can still be opened, so maker and model come from the
        // device itself: "Google" and "Pixel 7".
        phone->info.friendlyName.clear();
    }
    Detect();
    EXPECT_EQ(View().identity.name, "Google Pixel 7");
    {
        std::lock_guard lock(phone->mutex);
        // A held phone cannot be asked anything, so the name now comes from the raw entry found on
        // the bus. The category drops to 0 along with it.
        phone->held = true;
    }
    Detect();
    EXPECT_EQ(View().identity.name, "Google Inc Nexus/Pixel (MTP)");
    EXPECT_EQ(View().identity.category, 0) << "nothing says Android when it cannot be asked";
    {
        std::lock_guard lock(phone->mutex);
        // The phone is still held here, so the 21 below can only come from these flags. The extra
        // bit 0x2 shows that other flags beside the Android ones do not disturb the test for them.
        phone->raw.flags = mtp::kAndroidQuirks | 0x2;
    }
    Detect();
    EXPECT_EQ(View().identity.category, 21) << "libmtp's table says Android";
    mtp::RawDevice unknown;
    unknown.vendorId = 0x1d6b;
    unknown.productId = 0x0100;
    // The null pointer stands for a device that could not be read. With no names in the raw entry
    // either, only the ids are left, each as four hex digits: 0x0100 becomes "0100".
    EXPECT_EQ(mtp::IdentityOf(unknown, nullptr).name, "MTP device 1d6b:0100");
}

TEST(MtpCategory, FromWhatTheDeviceIs) {
    struct Case {
        bool android;
        const char* maker;
        const char* product;
        LONG category;
    };
    // The Android row gives 21. Without that sign the product decides within one maker: the three
    // Samsung rows give 11, 22 and 16. A camera that merely speaks MTP gets 0, the same as empty
    // strings.
    const Case cases[] = {
        {true, "Samsung Electronics Co., Ltd.", "Galaxy models (MTP)", 21},
        {false, "Samsung", "YP-Z5", 11},
        {false, "Samsung", "GT-S8500 Wave", 22},
        {false, "Samsung", "Galaxy Tab", 16},
        {false, "SanDisk", "Sansa e200/e250/e260/e270/e280", 9},
        {false, "SanDisk", "Sansa Clip+", 15},
        {false, "Creative Technology", "ZEN Vision:M", 14},
        {false, "Archos", "Gmini XS100", 7},
        {false, "iRiver", "Clix", 8},
        {false, "Cowon", "iAudio D2", 12},
        {false, "Nokia", "N95", 1},
        {false, "Canon", "PowerShot A640 (PTP/MTP mode)", 0},
        {false, "", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mtp::CategoryOf(c.android, c.maker, c.product), c.category)
            << c.maker << " " << c.product;
}

TEST_F(MtpDetection, SimulatedMtpDevicesAreListedBesideRealOnes) {
    std::filesystem::create_directories(dir.path() / "sim");
    std::ofstream(dir.path() / "devices.json")
        << R"({"devices": [{"name": "Simulated", "connection": 8, "category": 21,
                            "folder": "sim"}]})";
    // This replaces the component SetUp built, since the device list is part of its surroundings
    // from the start. The new one needs its own NeedMTP.
    MakeComponent(dir.path() / "devices.json");
    SetFlag("NeedMTP");
    EXPECT_EQ(Detect(), 0);
    // One entry from devices.json and the fixture's phone.
    EXPECT_EQ(Count(), 2);
}

TEST_F(MtpDetection, NothingFoundIsTwenty) {
    {
        std::lock_guard lock(phone->mutex);
        // SetUp has already added a phone, so it is taken off the bus here. The code for an empty
        // search then differs from the 0 of a search that listed something.
        phone->present = false;
    }
    EXPECT_EQ(Detect(), 20);
    EXPECT_EQ(Count(), 0);
}

// A process that keeps a file open whose path ends like the device's node,
// as a file manager keeps the node itself.
class HoldingProcess {
  public:
    // Makes the file, forks a child that opens it, and polls FindHolder with the part of the path
    // from "/dev/bus" on, at most 500 times with 10 ms between. Without the wait a test could
    // detect before the child has the file open and find no holder.
    explicit HoldingProcess(const std::filesystem::path& node) {
        std::filesystem::create_directories(node.parent_path());
        std::ofstream(node).put('\0');
        pid_ = ::fork();
        if (pid_ == 0) {
            // Opened without O_CLOEXEC, so the descriptor stays open across the exec. The exec
            // also changes the process name to "sleep", the name the holder message must show.
            const int fd = ::open(node.c_str(), O_RDONLY);
            if (fd < 0) ::_exit(1);
            ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(1);
        }
        // Until the child holds the node.
        for (int i = 0; i < 500 && !tessaro::mtp::FindHolder(
                                       node.string().substr(node.string().find("/dev/bus")));
             ++i)
            ::usleep(10000);
    }
    // Ends the child long before its 60 seconds are over, and waitpid collects it so that no
    // zombie stays behind.
    ~HoldingProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

TEST_F(MtpDetection, ADeviceHeldByAnotherProgramIsListedAndNamesItsHolder) {
    {
        std::lock_guard lock(phone->mutex);
        // Bus and device number must match the path given to HoldingProcess below, usb/250/251.
        // The two halves are separate: `held` makes the fake refuse to open, and the real process
        // gives FindHolder a name to report.
        phone->raw.bus = 250;
        phone->raw.devnum = 251;
        phone->held = true;
    }
    HoldingProcess holder(dir.path() / "testbed/dev/bus/usb/250/251");
    const std::string held = "held by sleep (pid " + std::to_string(holder.pid()) + ")";

    EXPECT_EQ(Detect(), 0);
    ASSERT_EQ(Count(), 1);
    EXPECT_NE(ListFile().find("Google Inc Nexus/Pixel (MTP): " + held), std::string::npos)
        << ListFile();
    EXPECT_NE(ListFile().find("to release it, close that program"), std::string::npos);

    component->SelectDevice(0);
    component->Connect(1);
    EXPECT_EQ(Wait(), 21);
    EXPECT_FALSE(Connected());
    // Said again for the connection that failed, after the detection's lines.
    const std::string list = ListFile();
    // The second search starts one character after the first hit, so it succeeds only if the line
    // stands in the file twice.
    EXPECT_NE(list.find(held, list.find(held) + 1), std::string::npos) << list;

    // Released: the same entry connects.
    {
        std::lock_guard lock(phone->mutex);
        // The sleeping process still has its file open here. Only the fake's refusal is lifted, so
        // the connection is decided by opening the device and not by whether a holder is found.
        phone->held = false;
    }
    component->Connect(1);
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(Connected());
}

TEST(MtpHolder, FoundByTheEndOfTheLinkAndNamedWithAdvice) {
    TempDir dir;
    const auto proc = dir.path() / "proc";
    // Builds one process of a false /proc: its name in `comm`, ended by a newline as the kernel
    // writes it, and one open file as the link fd/7. The targets need not exist, because a link
    // may dangle.
    auto process = [&](int pid, const std::string& comm, const std::string& target) {
        const auto fd = proc / std::to_string(pid) / "fd";
        std::filesystem::create_directories(fd);
        std::ofstream(proc / std::to_string(pid) / "comm") << comm << "\n";
        std::filesystem::create_symlink(target, fd / "7");
    };
    process(100, "bash", "/dev/pts/1");
    // Contains the wanted path but goes on with a 0, so a search for the text anywhere in the
    // target would wrongly pick process 101.
    process(101, "other", "/dev/bus/usb/001/0040");
    // Matches by its end although the path starts elsewhere, and the name must come back without
    // the newline of `comm`.
    process(102, "gvfsd-mtp", "/tmp/umockdev.X1/dev/bus/usb/001/004");
    // A folder whose name is no process number and which has neither `comm` nor `fd`; the search
    // has to pass over it.
    std::filesystem::create_directories(proc / "self");
    const auto holder = mtp::FindHolder("/dev/bus/usb/001/004", proc);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, 102);
    EXPECT_EQ(holder->name, "gvfsd-mtp");
    EXPECT_NE(mtp::ReleaseAdvice(*holder).find("gio mount -u"), std::string::npos);
    EXPECT_FALSE(mtp::FindHolder("/dev/bus/usb/002/004", proc));
    EXPECT_NE(mtp::ReleaseAdvice({1, "kiod6"}).find("Dolphin"), std::string::npos);
}
}  // namespace

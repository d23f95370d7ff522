// A mounted drive's category comes from what it holds.
#include "tests/tessaro/ipod/IpodFixture.h"

namespace {
namespace stdfs = std::filesystem;

// Stands in for the system's view of mounted drives: a made-up sysfs tree and mount table, which
// the component is pointed to through environment variables.
class DriveLayout : public IpodFixture {
  public:
    // USB sticks sdb1, sdc1... mounted at the folders named, in that order.
    void Mount(const std::vector<std::string>& folders) {
        const stdfs::path sys = dir.path() / "sys";
        std::ofstream table(dir.path() / "drives");
        char letter = 'b';
        // Mount ids count up from 40, so each line of the table has its own.
        int id = 40;
        for (const auto& folder : folders) {
            // The letters start at b on each call, so a second Mount in one test would fail on the
            // symlink that already exists.
            const std::string disk = std::string("sd") + letter++;
            const std::string part = disk + "1";
            const stdfs::path node = sys / "devices" / "usb1" / "1-1" / "block" / disk;
            stdfs::create_directories(node / part);
            stdfs::create_directories(node / "device");
            std::ofstream(node / "removable") << "1\n";
            std::ofstream(node / "device" / "vendor") << "Maker\n";
            std::ofstream(node / "device" / "model") << "Stick\n";
            std::ofstream(node / part / "partition") << "1\n";
            stdfs::create_directories(sys / "class" / "block");
            stdfs::create_directory_symlink(node / part, sys / "class" / "block" / part);
            stdfs::create_directories(Storage(folder));
            // The first folder's line reads "40 1 8:1 / <folder> rw - vfat /dev/sdb1 rw".
            table << id++ << " 1 8:1 / " << Storage(folder).string() << " rw - vfat /dev/" << part
                  << " rw\n";
        }
        // The table's stream is closed only when Mount returns, so a detection must not start
        // before that.
        environment->Set("TESSARO_MOUNTINFO", (dir.path() / "drives").string());
        environment->Set("TESSARO_SYSFS", sys.string());
    }
};

TEST_F(DriveLayout, EachDriveIsWhatItsFoldersSay) {
    Devices(nlohmann::json::array());
    Mount({"IPOD", "MEMSTICK", "SDCARD", "STICK"});
    ASSERT_TRUE(ipodmaker::MakeIpod(Storage("IPOD"), "MA079", "Pod"));
    stdfs::create_directories(Storage("MEMSTICK") / "PSP" / "GAME");
    stdfs::create_directories(Storage("SDCARD") / "BlackBerry" / "music");
    stdfs::create_directories(Storage("STICK") / "Documents");
    ASSERT_EQ(Detect(4), 0);
    LONG count = 0;
    device->GetDeviceCount(&count);
    ASSERT_EQ(count, 4);
    // Category and model in the order of mounting, which the device indexes are expected to
    // follow. A PSP folder makes the memory stick a 4 and a BlackBerry folder makes the card a 13,
    // while Documents says nothing special and leaves the plain 3.
    const std::pair<LONG, LONG> expected[] = {{6, 7}, {4, 0}, {13, 0}, {3, 0}};
    for (LONG i = 0; i < count; ++i) {
        device->SelectDevice(i);
        // Neither starting value occurs in the expected pairs, so a getter that writes nothing
        // fails the test.
        LONG category = 0, model = -1;
        device->GetCategory(&category);
        device->GetModel(&model);
        EXPECT_EQ(category, expected[i].first) << Text(&IMobileDevice::GetDeviceName);
        EXPECT_EQ(model, expected[i].second) << Text(&IMobileDevice::GetDeviceName);
    }
    // The iPod drive serves its library.
    device->SelectDevice(0);
    device->Connect(2);
    ASSERT_EQ(Wait(), 0);
    const auto names = Names();
    ASSERT_EQ(names.size(), 1u);
    SHORT type = 0;
    device->FirstItem();
    Wait();
    device->GetItemType(&type);
    EXPECT_EQ(type, 4);
}
}  // namespace

#include <gtest/gtest.h>

#include <fstream>

#include "tessaro/folder/Driver.h"
#include "tessaro/folder/RemovableDrives.h"
#include "tests/support/TempDir.h"
#include "tests/tessaro/Mutator.h"

namespace {
namespace fs = std::filesystem;

// A sysfs tree with a USB stick (sdb, partition sdb1), an internal disk
// (sda1) and a removable card reader that is not on USB (mmcblk0p1).
void Disk(const fs::path& sys, const std::string& disk, const std::string& part,
          const std::string& bus, const char* removable) {
    const fs::path node = sys / "devices" / bus / "block" / disk;
    fs::create_directories(node / part);
    fs::create_directories(node / "device");
    std::ofstream(node / "removable") << removable << "\n";
    std::ofstream(node / "device" / "vendor") << "Kingston \n";
    std::ofstream(node / "device" / "model") << "DataTraveler\n";
    std::ofstream(node / part / "partition") << "1\n";
    fs::create_directories(sys / "class" / "block");
    fs::create_directory_symlink(node / part, sys / "class" / "block" / part);
}

TEST(RemovableDrives, OnlyRemovableUsbDrivesBecomeDevices) {
    TempDir dir;
    const fs::path sys = dir.path() / "sys";
    Disk(sys, "sdb", "sdb1", "pci0000:00/usb2/2-1", "1");
    Disk(sys, "sda", "sda1", "pci0000:00/ata1", "0");
    Disk(sys, "mmcblk0", "mmcblk0p1", "platform/mmc0", "1");
    for (const char* mount : {"STICK", "root", "card"}) fs::create_directories(dir.path() / mount);
    std::ofstream(dir.path() / "mountinfo")
        << "22 1 8:1 / " << (dir.path() / "root").string() << " rw - ext4 /dev/sda1 rw\n"
        << "40 22 8:17 / " << (dir.path() / "STICK").string() << " rw - vfat /dev/sdb1 rw\n"
        << "41 22 179:1 / " << (dir.path() / "card").string() << " rw - vfat /dev/mmcblk0p1 rw\n"
        << "42 22 0:5 / /proc rw - proc proc rw\n";
    const auto drives = tessaro::FindRemovableDrives({dir.path() / "mountinfo", sys});
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].identity.name, "STICK");
    EXPECT_EQ(drives[0].identity.connection, 4);
    EXPECT_EQ(drives[0].identity.category, 3);
    EXPECT_EQ(drives[0].identity.manufacturer, "Kingston");
    EXPECT_EQ(drives[0].folder, dir.path() / "STICK");
    EXPECT_TRUE(drives[0].removable) << "flushed before a disconnect reports success";
}

struct NoWait : tessaro::Progress {
    void SetPhase(LONG) override {}
    void SetPercent(double) override {}
    bool Cancelled() const override { return false; }
    bool Pause(int) override { return true; }
};

// A drive the tester may pull: the disconnect flushes it and still succeeds;
// once its folder is gone it disconnects without flushing anything.
TEST(RemovableDrives, ADriveDisconnectsAfterItsWritesAreFlushed) {
    TempDir dir;
    tessaro::DeviceSpec spec;
    spec.identity.connection = 4;
    spec.folder = dir.path() / "STICK";
    spec.removable = true;
    fs::create_directories(spec.folder);
    std::ofstream(dir.path() / "song.mp3") << "notes";
    NoWait progress;
    tessaro::FolderDevice drive(spec);
    ASSERT_EQ(drive.Connect(1, progress), 0);
    ASSERT_EQ(drive.CopyIn((dir.path() / "song.mp3").string(), "song.mp3", progress), 0);
    EXPECT_EQ(drive.Disconnect(progress), 0);
    EXPECT_FALSE(drive.IsConnected());

    ASSERT_EQ(drive.Connect(1, progress), 0);
    fs::remove_all(spec.folder);
    EXPECT_EQ(drive.Disconnect(progress), 0);
    EXPECT_FALSE(drive.IsConnected());
}

// The mount table and the drive's attributes are outside input too.
TEST(RemovableDrives, MutatedMountTablesAndAttributesNeverThrow) {
    TempDir dir;
    const fs::path sys = dir.path() / "sys";
    Disk(sys, "sdb", "sdb1", "pci0000:00/usb2/2-1", "1");
    Disk(sys, "sda", "sda1", "pci0000:00/ata1", "0");
    const fs::path vendor =
        sys / "devices" / "pci0000:00/usb2/2-1" / "block" / "sdb" / "device" / "vendor";
    fs::create_directories(dir.path() / "STICK");
    const std::string table = "22 1 8:1 / " + (dir.path() / "root").string() +
                              " rw - ext4 /dev/sda1 rw\n" + "40 22 8:17 / " +
                              (dir.path() / "STICK").string() +
                              " rw,nosuid shared:1 - vfat /dev/sdb1 rw,uid=1000\n";
    test::Mutator mutator(4242);
    for (int round = 0; round < 300; ++round) {
        std::ofstream(dir.path() / "mountinfo", std::ios::trunc) << mutator.Mutate(table);
        std::ofstream(vendor, std::ios::trunc) << mutator.Mutate("Kingston \n");
        std::vector<tessaro::DeviceSpec> drives;
        ASSERT_NO_THROW(drives = tessaro::FindRemovableDrives({dir.path() / "mountinfo", sys}))
            << "round " << round;
        EXPECT_LE(drives.size(), 1u) << "only the one USB stick; round " << round;
        for (const auto& d : drives) {
            EXPECT_TRUE(d.removable) << "round " << round;
            EXPECT_EQ(d.identity.connection, 4) << "round " << round;
        }
        if (HasFailure()) break;
    }
}

TEST(RemovableDrives, AMissingMountTableFindsNothing) {
    EXPECT_TRUE(tessaro::FindRemovableDrives({"/no/such/mountinfo", "/no/sys"}).empty());
}
}  // namespace

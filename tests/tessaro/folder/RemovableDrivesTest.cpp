/*
 * Checks how mounted drives are found from a mount table and a sysfs tree, and how such a drive
 * behaves once opened. Most tests write both inputs into a temporary folder and pass their paths
 * to FindRemovableDrives, so no real drive is involved. Disk builds the sysfs side and Info one
 * line of the table; the two meet in the partition name, which must appear in both for a drive to
 * be found. The last test goes through the whole component instead and looks at what it reports
 * when the table cannot be read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tessaro/Codes.h"
#include "tessaro/folder/Driver.h"
#include "tessaro/folder/RemovableDrives.h"
#include "tests/support/TempDir.h"
#include "tests/tessaro/ComponentFixture.h"
#include "tests/tessaro/Mutator.h"

namespace {
namespace fs = std::filesystem;

// A sysfs tree with a USB stick (sdb, partition sdb1), an internal disk
// (sda1) and a removable card reader that is not on USB (mmcblk0p1).
void Disk(const fs::path& sys, const std::string& disk, const std::string& part,
          const std::string& bus, const char* removable) {
    // The bus appears only in this path, which the class/block link leads to. Whether a disk
    // counts as USB therefore rests on the bus argument, apart from its removable flag.
    const fs::path node = sys / "devices" / bus / "block" / disk;
    fs::create_directories(node / part);
    fs::create_directories(node / "device");
    std::ofstream(node / "removable") << removable << "\n";
    // The blank after the name is deliberate: the manufacturer is expected back as "Kingston"
    // without it.
    std::ofstream(node / "device" / "vendor") << "Kingston \n";
    std::ofstream(node / "device" / "model") << "DataTraveler\n";
    std::ofstream(node / part / "partition") << "1\n";
    fs::create_directories(sys / "class" / "block");
    fs::create_directory_symlink(node / part, sys / "class" / "block" / part);
}

// Each line but one fails for its own reason: sda1 is not removable, mmcblk0p1 is removable but
// not on USB, and proc has no block device behind it. Only sdb1 meets both conditions.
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
    // The name comes from the last part of the mount point, not from the vendor or model.
    EXPECT_EQ(drives[0].identity.name, "STICK");
    EXPECT_EQ(drives[0].identity.connection, 4);
    EXPECT_EQ(drives[0].identity.category, 3);
    EXPECT_EQ(drives[0].identity.manufacturer, "Kingston");
    EXPECT_EQ(drives[0].folder, dir.path() / "STICK");
    EXPECT_TRUE(drives[0].removable) << "flushed before a disconnect reports success";
}

// Lets device operations run straight through: nothing is cancelled, and a pause returns at once
// with true instead of waiting.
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
    // The spec is filled by hand here, so the flag FindRemovableDrives would set has to be set
    // too.
    spec.removable = true;
    fs::create_directories(spec.folder);
    // The song lies beside the drive's folder, so the copy really brings a new file onto the
    // drive.
    std::ofstream(dir.path() / "song.mp3") << "notes";
    NoWait progress;
    tessaro::FolderDevice drive(spec);
    ASSERT_EQ(drive.Connect(1, progress), 0);
    ASSERT_EQ(drive.CopyIn((dir.path() / "song.mp3").string(), "song.mp3", progress), 0);
    EXPECT_EQ(drive.Disconnect(progress), 0);
    EXPECT_FALSE(drive.IsConnected());

    // The first disconnect ended the connection, so the drive is connected again before its folder
    // is taken away. The second disconnect then has a connected drive with nothing left to flush.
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
    // One line for the internal disk and one for the stick, the latter with an optional field and
    // several options, so that mutations can hit each kind of field.
    const std::string table = "22 1 8:1 / " + (dir.path() / "root").string() +
                              " rw - ext4 /dev/sda1 rw\n" + "40 22 8:17 / " +
                              (dir.path() / "STICK").string() +
                              " rw,nosuid shared:1 - vfat /dev/sdb1 rw,uid=1000\n";
    // The seed is fixed, so the round number in a failure message is enough to get the same input
    // again.
    test::Mutator mutator(4242);
    for (int round = 0; round < 300; ++round) {
        // Both streams are temporaries, closed at the end of their statements, so the search below
        // reads complete files.
        std::ofstream(dir.path() / "mountinfo", std::ios::trunc) << mutator.Mutate(table);
        std::ofstream(vendor, std::ios::trunc) << mutator.Mutate("Kingston \n");
        std::vector<tessaro::DeviceSpec> drives;
        // The vector is declared outside the macro because the checks after it need the result.
        ASSERT_NO_THROW(drives = tessaro::FindRemovableDrives({dir.path() / "mountinfo", sys}))
            << "round " << round;
        // A mutation may spoil the stick's line, so finding no drive is fine. Two would mean that
        // the internal disk got through or the stick was counted twice.
        EXPECT_LE(drives.size(), 1u) << "only the one USB stick; round " << round;
        for (const auto& d : drives) {
            EXPECT_TRUE(d.removable) << "round " << round;
            EXPECT_EQ(d.identity.connection, 4) << "round " << round;
        }
        // The EXPECT checks do not end the loop, so it stops here after the first bad round
        // instead of repeating the failure up to 300 times.
        if (HasFailure()) break;
    }
}

// Absent input is an empty result, not an exception.
TEST(RemovableDrives, AMissingMountTableFindsNothing) {
    EXPECT_TRUE(tessaro::FindRemovableDrives({"/no/such/mountinfo", "/no/sys"}).empty());
}

// A mountinfo line of a vfat drive; `target` and `source` as the kernel
// writes them, escapes and all.
std::string Info(const std::string& target, const std::string& source,
                 const std::string& optional = "") {
    // Optional fields stand between the mount options and the lone dash. With "shared:1" the
    // middle reads "rw,nosuid shared:1 - vfat"; with none, no second space is left behind, so the
    // line stays well formed.
    return "40 22 8:17 / " + target + " rw,nosuid" + (optional.empty() ? "" : " " + optional) +
           " - vfat " + source + " rw,uid=1000\n";
}

// What the drives driver finds in each mount table: the kernel's escapes
// read back in mount points and sources, any number of optional fields, and
// a line that does not parse skipped whole, the lines around it still read.
TEST(RemovableDrives, EachMountTableGivesTheDrivesItNames) {
    // One sysfs tree serves all the cases and only the mount table changes. Lines made by Info
    // carry the same 8:17 whatever their source, yet sdb1 and sdc1 are expected as separate
    // drives, so it is the source that tells drives apart.
    TempDir dir;
    const fs::path sys = dir.path() / "sys";
    Disk(sys, "sdb", "sdb1", "pci0000:00/usb2/2-1", "1");
    Disk(sys, "sdc", "sdc1", "pci0000:00/usb2/2-2", "1");
    // The partition's name has a real space in it, to be matched by the source "/dev/sd\040d1"
    // once its escape is read back.
    Disk(sys, "sdd", "sd d1", "pci0000:00/usb2/2-3", "1");
    Disk(sys, "sda", "sda1", "pci0000:00/ata1", "0");
    // The path goes into the tables as it is, so the temporary folder's own path must not contain
    // a space or a backslash escape.
    const std::string m = dir.path().string();
    using Drives = std::vector<std::pair<std::string, std::string>>;  // name, folder
    // The drives found are compared as a vector, so their order counts as well: it is that of the
    // mounts kept from the table.
    struct Case {
        const char* what;
        std::string table;
        Drives found;
    };
    // In these literals "\\040" is the four characters \040 in the file, which must come back as
    // one space, and "\\134" as one backslash. In "X\\9Y\\" the 9 is no octal digit and nothing
    // follows the last backslash, so both stay. Where a drive is mounted more than once, a mount
    // of its root "/" wins over an earlier one of /Music, and among root mounts the first wins:
    // BOUND, STICK, AGAIN gives STICK.
    const Case cases[] = {
        {"no optional field", Info(m + "/STICK", "/dev/sdb1"), {{"STICK", m + "/STICK"}}},
        {"one optional field",
         Info(m + "/STICK", "/dev/sdb1", "shared:1"),
         {{"STICK", m + "/STICK"}}},
        {"several optional fields",
         Info(m + "/STICK", "/dev/sdb1", "shared:7 master:2 propagate_from:1 unbindable"),
         {{"STICK", m + "/STICK"}}},
        {"a space in the mount point",
         Info(m + "/MY\\040STICK", "/dev/sdb1"),
         {{"MY STICK", m + "/MY STICK"}}},
        {"a tab, a newline and a backslash in the mount point",
         Info(m + "/A\\011B\\012C\\134D", "/dev/sdb1"),
         {{"A\tB\nC\\D", m + "/A\tB\nC\\D"}}},
        {"a backslash before no three octal digits stays as written",
         Info(m + "/X\\9Y\\", "/dev/sdb1"),
         {{"X\\9Y\\", m + "/X\\9Y\\"}}},
        {"a space in the source", Info(m + "/CARD", "/dev/sd\\040d1"), {{"CARD", m + "/CARD"}}},
        {"a NUL in a mount point makes no path", Info(m + "/A\\000B", "/dev/sdb1"), {}},
        {"the internal disk and a pseudo filesystem are no drives",
         "22 1 8:1 / " + m + "/root rw - ext4 /dev/sda1 rw\n42 22 0:5 / /proc rw - proc proc rw\n",
         {}},
        {"a line without the lone dash is skipped, the next one read",
         "40 22 8:17 / " + m + "/BAD rw shared:1 vfat /dev/sdb1 rw\n" +
             Info(m + "/STICK", "/dev/sdc1"),
         {{"STICK", m + "/STICK"}}},
        {"lines short of a field, or with a field that is not one, are skipped",
         "40 22 8:17 / " + m + "/A rw - vfat /dev/sdb1\n" +         // no filesystem options
             "40 x 8:17 / " + m + "/B rw - vfat /dev/sdb1 rw\n" +   // a parent that is no number
             "40 22 8-17 / " + m + "/C rw - vfat /dev/sdb1 rw\n" +  // no major:minor
             "40 22 8:17 / " + m + "/D\n" +                         // cut short
             Info(m + "/E", "/dev/sdc1"),
         {{"E", m + "/E"}}},
        {"an empty table", "", {}},
        {"blank lines, comments and CRLF line ends",
         "\n# mounted by hand\r\n   \n40 22 8:17 / " + m +
             "/STICK rw shared:1 - vfat /dev/sdb1 rw\r\n",
         {{"STICK", m + "/STICK"}}},
        {"a last line without its newline",
         Info(m + "/STICK", "/dev/sdb1").substr(0, Info(m + "/STICK", "/dev/sdb1").size() - 1),
         {{"STICK", m + "/STICK"}}},
        {"a drive mounted twice is the drive of its first mount",
         Info(m + "/FIRST", "/dev/sdb1") + Info(m + "/AGAIN", "/dev/sdb1") +
             Info(m + "/OTHER", "/dev/sdc1"),
         {{"FIRST", m + "/FIRST"}, {"OTHER", m + "/OTHER"}}},
        {"a drive bound from one of its folders first is the drive of its whole mount",
         "40 22 8:17 /Music " + m + "/BOUND rw - vfat /dev/sdb1 rw\n" +
             Info(m + "/STICK", "/dev/sdb1") + Info(m + "/AGAIN", "/dev/sdb1"),
         {{"STICK", m + "/STICK"}}},
        {"a drive that is only bound from one of its folders is served from there",
         "40 22 8:17 /Music " + m + "/BOUND rw - vfat /dev/sdb1 rw\n",
         {{"BOUND", m + "/BOUND"}}},
        {"the older format of /proc/mounts",
         "proc /proc proc rw 0 0\n/dev/sdb1 " + m + "/MY\\040STICK vfat rw,nosuid 0 0\n" +
             "/dev/sdc1 " + m + "/X vfat rw x 0\n" +  // a dump frequency that is no number
             "/dev/sd\\040d1 " + m + "/CARD vfat\n",  // no options, frequency or pass
         {{"MY STICK", m + "/MY STICK"}, {"CARD", m + "/CARD"}}},
    };
    for (const Case& c : cases) {
        // Truncating removes the previous case's table, and binary mode keeps the CRLF line ends
        // as written.
        std::ofstream(dir.path() / "mountinfo", std::ios::trunc | std::ios::binary) << c.table;
        Drives found;
        for (const auto& d : tessaro::FindRemovableDrives({dir.path() / "mountinfo", sys}))
            found.emplace_back(d.identity.name, d.folder.string());
        EXPECT_EQ(found, c.found) << c.what;
    }
}

// A mount table that is not a regular file is not waited on: the detection
// ends and the device-list file, as the failure's reason, says why nothing
// was read. Were it opened as a plain file, a FIFO would hold the detection
// until a writer came, and a device would be read without end.
using UnreadableMountTable = ComponentFixture;

// Runs the same detection on a FIFO, a folder, an endless device and a missing file. Each must end
// in time with kNotFound and leave its reason in two places, the LastFailure option and the list
// file.
TEST_F(UnreadableMountTable, TheDetectionEndsAndSaysWhy) {
    Devices(nlohmann::json::array());
    const fs::path fifo = dir.path() / "fifo";
    // Nobody opens the FIFO for writing, so a plain blocking open for reading would not return.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir.path() / "folder");
    struct Case {
        fs::path table;
        const char* says;
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {dir.path() / "folder", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir.path() / "missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        environment->Set("TESSARO_MOUNTINFO", c.table.string());
        device->DetectDevices(tessaro::connection::kUsbMassStorage);
        // Starts as busy, so the loop ends early only when the component itself reports 0.
        LONG operation = 1;
        // The test keeps its own limit of ten seconds, so a detection that hangs shows up as a
        // failed check on the operation.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            device->GetOperation(&operation);
            if (operation == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(operation, 0) << c.table << ": the detection waits on its mount table";
        if (operation != 0 && c.table == fifo) {
            // Lets a detection that waits go, so the test fails and ends.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing fails when no reader is there, hence the check. With
            // a reader waiting it succeeds and releases that reader's open, and closing at once
            // gives it the end of the file.
            if (writer >= 0) ::close(writer);
        }
        // To the caller an unreadable table has the same result code as a search without drives;
        // only the reason tells them apart.
        EXPECT_EQ(Wait(), tessaro::result::kNotFound) << c.table;
        _variant_t reason;
        ASSERT_EQ(device->GetOption(_bstr_t("LastFailure").get(), &reason), S_OK);
        // The string is copied, so the variant still owns and frees its own. Any other type counts
        // as no reason and fails the comparison below.
        const std::string said =
            reason.vt == VT_BSTR ? _bstr_t(reason.bstrVal, true).narrow() : std::string();
        // For the FIFO the whole text is "mount table <path>: not a regular file (a FIFO, a folder
        // or a device), not read". The missing file has only the system's message after the path,
        // without that ending.
        EXPECT_EQ(said, "mount table " + c.table.string() + ": " + c.says +
                            (c.table == dir.path() / "missing"
                                 ? ""
                                 : " (a FIFO, a folder or a device), not read"))
            << c.table;
        const std::string list = ReadAll(dir.path() / "state" / "tessaro" / "MobileList.log");
        // Each case has its own path in the message, so a line left by an earlier case cannot
        // satisfy this check. The ending is not compared here.
        EXPECT_NE(list.find("mount table " + c.table.string() + ": " + c.says), std::string::npos)
            << list;
    }
}
}  // namespace

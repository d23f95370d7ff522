// The mount table as the drives driver reads it: each field of a line, the
// formats told apart, and the bounds on what is read.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tessaro/folder/MountTable.h"
#include "tests/support/TempDir.h"

namespace {
using tessaro::MountEntry;

// source, target, root, type
using Fields = std::tuple<std::string, std::string, std::string, std::string>;

std::optional<Fields> Of(const std::optional<MountEntry>& entry) {
    if (!entry) return std::nullopt;
    return Fields{entry->source, entry->target, entry->root, entry->fsType};
}

TEST(MountTable, EachMountinfoLineGivesItsFieldsOrNothing) {
    struct Case {
        const char* line;
        std::optional<Fields> fields;
    };
    const Case cases[] = {
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
         Fields{"/dev/root", "/mnt2", "/mnt1", "ext3"}},
        {"40 22 8:17 / /media/s rw - vfat /dev/sdb1 rw",
         Fields{"/dev/sdb1", "/media/s", "/", "vfat"}},
        {"40 22 8:17 /sub\\040dir /media/a\\011b rw shared:3 master:1 propagate_from:2 - "
         "fuse.my\\040fs /dev/disk/by-label/MY\\040\\134STICK rw",
         Fields{"/dev/disk/by-label/MY \\STICK", "/media/a\tb", "/sub dir", "fuse.my fs"}},
        // The kernel writes an empty source as nothing between two spaces.
        {"50 22 0:44 / /run/x rw - tmpfs  rw,size=10k", Fields{"", "/run/x", "/", "tmpfs"}},
        // Fields the kernel may add after the last are passed over.
        {"40 22 8:17 / /m rw - vfat /dev/sdb1 rw later", Fields{"/dev/sdb1", "/m", "/", "vfat"}},
        {"40 22 8:17 / /m rw shared:1 vfat /dev/sdb1 rw", std::nullopt},  // no lone dash
        {"40 22 8:17 / /m rw - vfat /dev/sdb1", std::nullopt},            // no filesystem options
        {"40 22 8:17 / /m rw - vfat", std::nullopt},
        {"40 22 8:17 / /m rw -", std::nullopt},
        {"40 22 8:17 / /m -", std::nullopt},
        {"40 22 8:17 / /m", std::nullopt},
        {"40 22 8:17", std::nullopt},
        {"-40 22 8:17 / /m rw - vfat /dev/sdb1 rw", std::nullopt},
        {"40 22 8 / /m rw - vfat /dev/sdb1 rw", std::nullopt},
        {"40 22 8:x / /m rw - vfat /dev/sdb1 rw", std::nullopt},
        {"40 22 8:17 / /m\\000x rw - vfat /dev/sdb1 rw", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Of(tessaro::ParseMountinfoLine(c.line)), c.fields) << c.line;
}

TEST(MountTable, EachProcMountsLineGivesItsFieldsOrNothing) {
    struct Case {
        const char* line;
        std::optional<Fields> fields;
    };
    const Case cases[] = {
        {"/dev/sdb1 /media/MY\\040STICK vfat rw,nosuid 0 0",
         Fields{"/dev/sdb1", "/media/MY STICK", "/", "vfat"}},
        {"/dev/sdb1\t/media/s\tvfat", Fields{"/dev/sdb1", "/media/s", "/", "vfat"}},
        {"/dev/sdb1 /media/s vfat rw 1", Fields{"/dev/sdb1", "/media/s", "/", "vfat"}},
        {"/dev/sdb1 /media/s vfat rw x 0", std::nullopt},
        {"/dev/sdb1 /media/s vfat rw 0 y", std::nullopt},
        {"/dev/sdb1 /media/s", std::nullopt},
        {"/dev/sdb1 /media/\\000s vfat rw 0 0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Of(tessaro::ParseMountsLine(c.line)), c.fields) << c.line;
}

TEST(MountTable, OctalEscapesAreReadBackAndNothingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\\040b", "a b"},         {"\\011\\012\\134", "\t\n\\"},
        {"\\303\\251", "\xc3\xa9"}, {"\\400", "\\400"},
        {"\\04", "\\04"},           {"\\x41", "\\x41"},
        {"end\\", "end\\"},         {"\\1341", "\\1"},
    };
    for (const auto& [field, decoded] : cases)
        EXPECT_EQ(tessaro::DecodeMountField(field), std::optional<std::string>(decoded)) << field;
    EXPECT_EQ(tessaro::DecodeMountField("a\\000b"), std::nullopt);
}

// The targets of the entries read from `text`, and what the reading says.
std::pair<std::vector<std::string>, std::string> Read(const std::string& text) {
    TempDir dir;
    std::ofstream(dir.path() / "table", std::ios::binary) << text;
    std::vector<std::string> targets;
    const std::string said = tessaro::ReadMountTable(
        dir.path() / "table", [&](const MountEntry& e) { targets.push_back(e.target); });
    return {targets, said};
}

std::string Line(const std::string& target) {
    return "40 22 8:17 / " + target + " rw - vfat /dev/sdb1 rw\n";
}

// The first entry says the format: a table begun in one is not read as the other.
TEST(MountTable, TheFirstEntrySaysTheFormat) {
    EXPECT_EQ(Read("# mounts\n" + Line("/a") + "/dev/sdc1 /b vfat rw 0 0\n").first,
              std::vector<std::string>{"/a"});
    EXPECT_EQ(Read("/dev/sdc1 /b vfat rw 0 0\n" + Line("/a")).first, std::vector<std::string>{"/b"})
        << "a mountinfo line does not parse in the older format";
}

TEST(MountTable, ALineTooLongIsSkippedWholeAndTheReadingSaysSo) {
    const std::string huge = "/" + std::string(tessaro::kMountLineLimit, 'x');
    const auto [targets, said] = Read(Line("/a") + Line(huge) + Line("/b"));
    // Not the long line's target itself: a failure would print a megabyte.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets.front(), "/a");
    EXPECT_EQ(targets.back(), "/b");
    EXPECT_NE(said.find("1 line(s) longer than 1024 KiB skipped"), std::string::npos) << said;
    EXPECT_EQ(Read(Line("/a") + Line("/b")).second, "") << "a table read whole says nothing";
}

// A table past the limit is read up to it, and the line the limit cuts is
// not taken in part, though its first part would parse.
TEST(MountTable, ATableTooLongIsReadUpToTheLimitInWholeLines) {
    const std::string line =
        "40 22 8:17 / /media/stick rw,nosuid,nodev shared:1 - vfat /dev/sdb1 "
        "rw,uid=1000,gid=1000,fmask=0022,dmask=0022,codepage=437,iocharset=ascii,errors=remount-"
        "ro\n";
    const size_t whole = tessaro::kMountTableLimit / line.size();
    const std::string cut = line.substr(0, tessaro::kMountTableLimit % line.size());
    ASSERT_TRUE(tessaro::ParseMountinfoLine(cut)) << "the limit must cut the line where its "
                                                     "first part still parses: "
                                                  << cut;
    std::string text;
    text.reserve((whole + 2) * line.size());
    for (size_t i = 0; i < whole + 2; ++i) text += line;
    const auto [targets, said] = Read(text);
    EXPECT_EQ(targets.size(), whole);
    EXPECT_NE(said.find("longer than 64 MiB, the rest is not read"), std::string::npos) << said;
    // Exactly at the limit, the table is whole.
    const auto [all, none] = Read(text.substr(0, whole * line.size()));
    EXPECT_EQ(all.size(), whole);
    EXPECT_EQ(none, "");
}
}  // namespace

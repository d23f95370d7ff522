#pragma once
// The kernel's table of what is mounted where, read without a mount library:
// the per-process mountinfo format, and the older one of /proc/mounts (the
// format of fstab), told apart by the table's first entry as util-linux does.
// The table is outside input: a line that does not parse whole is skipped,
// never read in part, and a table that is not a regular file (a FIFO, a
// folder, a device) is refused without waiting on it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaro {
struct MountEntry {
    std::string source;  // what is mounted: "/dev/sdb1", "proc", "" (none)
    std::string target;  // the mount point
    std::string root;    // the folder of the source mounted there ("/" in the older format)
    std::string fsType;
};

// A table's text beyond this is not read, and a line longer than this is
// skipped: the kernel's lines are far shorter even with every path escaped.
inline constexpr size_t kMountTableLimit = size_t{64} << 20;
inline constexpr size_t kMountLineLimit = size_t{1} << 20;

// The kernel writes a space, tab, newline and backslash in a path as \ooo;
// any three octal digits of a byte are read back, anything else is as written.
// Null when the decoded text would hold a NUL, which no path has.
std::optional<std::string> DecodeMountField(std::string_view field);

// One line of each format, without its newline; null when malformed.
// mountinfo: ID PARENT MAJOR:MINOR ROOT TARGET OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
std::optional<MountEntry> ParseMountinfoLine(std::string_view line);
// /proc/mounts: SOURCE TARGET TYPE [OPTIONS [FREQ [PASSNO]]]
std::optional<MountEntry> ParseMountsLine(std::string_view line);

// Takes a table's lines one at a time; blank and comment lines are passed
// over, and the first line that is neither says the table's format.
class MountTableParser {
  public:
    explicit MountTableParser(std::function<void(const MountEntry&)> onEntry)
        : onEntry_(std::move(onEntry)) {}
    void Line(std::string_view line);

  private:
    enum class Format { kUnknown, kMountinfo, kMounts };
    Format format_ = Format::kUnknown;
    std::function<void(const MountEntry&)> onEntry_;
};

// Reads the table at `file`, entry by entry, up to kMountTableLimit; the
// returned text is empty when the whole table was read, else it says what
// stopped the reading or what was skipped, for the device-list file.
std::string ReadMountTable(const std::filesystem::path& file,
                           const std::function<void(const MountEntry&)>& onEntry);
}  // namespace tessaro

/*
 * Finds the process that has a USB device node open by reading the descriptor links under /proc,
 * and gives advice on making it let go. FindHolder stops at the first match, and ReleaseAdvice
 * goes by the command name found there.
 */
#include "tessaro/mtp/Holder.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

namespace tessaro::mtp {
namespace {
struct Advice {
    const char* program;
    const char* how;
};
constexpr Advice kAdvice[] = {
    {"gvfsd-mtp",
     "eject the phone in the file manager, or unmount it: `gio mount -l` shows its mtp:// "
     "address, `gio mount -u` with that address releases it"},
    {"kiod5", "close the phone's view in the file manager (Dolphin), or end the KDE I/O worker"},
    {"kiod6", "close the phone's view in the file manager (Dolphin), or end the KDE I/O worker"},
};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The whole name must be a positive number: "412" is a process, while "self" and "12a" are not.
std::optional<int> Pid(const std::string& name) {
    int pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}
}  // namespace

std::optional<Holder> FindHolder(const std::string& node, const std::filesystem::path& proc) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const int self = static_cast<int>(::getpid());
    for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = Pid(it->path().filename().string());
        if (!pid || *pid == self) continue;
        // Kept apart from `ec`, so that a process that is unreadable or ends during the scan does
        // not stop the outer loop.
        std::error_code fdError;
        // Other users' processes cannot be read: they are passed over.
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd->path(), linkError);
            // Descriptors closed since the listing, and links to other files, are skipped.
            if (linkError || !EndsWith(target.string(), node)) continue;
            Holder holder;
            holder.pid = *pid;
            // If the name cannot be read it stays empty, and the holder is still reported by its
            // pid.
            std::ifstream comm(it->path() / "comm");
            std::getline(comm, holder.name);
            return holder;
        }
    }
    return std::nullopt;
}

std::string ReleaseAdvice(const Holder& holder) {
    // The names must equal the text of /proc's comm exactly.
    for (const Advice& a : kAdvice)
        if (holder.name == a.program) return a.how;
    return "close that program, or its view of the phone";
}
}  // namespace tessaro::mtp

/*
 * Runs a helper program on a folder and turns what it prints into a recognition. RecogniseApart
 * spawns it with its output on a pipe, OutputOf collects that output under a time limit and reaps
 * the child, and ParseRecognised reads the fields. A failure at any of these steps gives null.
 */
#include "tessaro/Recogniser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>

#include "tessaro/shared/SafeFs.h"

extern char** environ;

namespace tessaro {
namespace {
int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock keeps a change of the system time from moving a deadline; 2 s and
    // 345,678,901 ns give 2345.
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

bool ToLong(const std::string& text, LONG& out) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" and an empty value fail, and out keeps what it had.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = static_cast<LONG>(value);
    return true;
}

// Reads the child's whole output unless it overstays; the child is reaped either way.
std::optional<std::string> OutputOf(pid_t child, int out, int limitMs) {
    std::string text;
    // One deadline covers the whole output, so a child that prints a little at a time gains no
    // extra time.
    const int64_t deadline = NowMs() + limitMs;
    bool overstayed = false;
    for (char buffer[1024];;) {
        pollfd fd{out, POLLIN, 0};
        const int64_t left = deadline - NowMs();
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) == 0) {
            overstayed = true;
            break;
        }
        const ssize_t n = ::read(out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    // The kill comes before the wait, which would otherwise last as long as the child does.
    if (overstayed) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Text from a child that was killed, crashed or exited with a code other than 0 is dropped,
    // even if it looks complete.
    if (overstayed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}
}  // namespace

std::optional<RecognisedApart> ParseRecognised(const std::string& text) {
    RecognisedApart apart;
    bool category = false, model = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Only the first space splits, so a value may hold spaces: "serial AB 12" gives "serial"
        // and "AB 12". A line without a space is a field with an empty value, and unknown fields
        // are skipped.
        const size_t space = line.find(' ');
        const std::string field = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (field == "category")
            category = ToLong(value, apart.what.category);
        else if (field == "model")
            model = ToLong(value, apart.what.model);
        else if (field == "manufacturer")
            apart.manufacturer = value;
        else if (field == "serial")
            apart.what.serial = value;
        else if (field == "firmware")
            apart.what.firmware = value;
    }
    if (!category || !model) return std::nullopt;
    return apart;
}

std::optional<RecognisedApart> RecogniseApart(const std::filesystem::path& program,
                                              const std::filesystem::path& folder, int limitMs) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its
    // standard output does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    fs::UniqueFd readEnd(pipeFds[0]);
    fs::UniqueFd writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string arg0 = program.string();
    std::string arg1 = folder.string();
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, arg0.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading starts: while it is open the pipe never
    // reports its end, and even a quick child would count as overstaying.
    writeEnd.reset();
    if (spawned != 0) return std::nullopt;
    const auto text = OutputOf(child, readEnd.get(), limitMs);
    return text ? ParseRecognised(*text) : std::nullopt;
}
}  // namespace tessaro

/*
 * Runs a child process with its own log, environment and limits while the caller watches it.
 * RunChild starts it in a separate process group and polls until it exits, is interrupted, passes
 * its limit or is declared stuck; in the last three cases EndGroup stops the group. InterruptWatch
 * turns SIGINT and SIGTERM into a flag that the polling loop reads. The flag counts only while a
 * watch exists, so a caller who wants interruptions handled must create one first.
 */
#include "sessions/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace sessions {
namespace {
using Clock = std::chrono::steady_clock;

// A type that a signal handler may write to; volatile makes the polling loop read it afresh.
volatile std::sig_atomic_t g_interrupted = 0;
bool g_watching = false;
struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

void NoteInterrupt(int) {
    g_interrupted = 1;
}

// Starts from this process's environment, then applies the spec: a value replaces or adds the
// variable, an absent value removes it.
std::vector<std::string> Environment(const ChildSpec& spec) {
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        // Splits at the first equals sign, so "A=b=c" is A with the value "b=c".
        if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : spec.environment) {
        if (value)
            values[name] = *value;
        else
            values.erase(name);
    }
    std::vector<std::string> environment;
    for (const auto& [name, value] : values) environment.push_back(name + "=" + value);
    return environment;
}

// The pointers lead into texts, which must outlive them unchanged. The closing null is how
// posix_spawn finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Ends the child's whole group: what it started goes with it.
ChildExit EndGroup(pid_t pid, ChildExit::Kind why, int limitSeconds) {
    ::kill(-pid, SIGTERM);
    // Allows two seconds to close down after SIGTERM. SIGKILL cannot be caught, so the blocking
    // waitpid after it can collect the child.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {why, limitSeconds};
}
}  // namespace

std::string ChildExit::Describe() const {
    switch (kind) {
        case Kind::Exited:
            return "exit code " + std::to_string(code);
        case Kind::Signalled:
            return "signal " + std::to_string(code) + " (" + ::strsignal(code) + ")";
        case Kind::TimedOut:
            return "no end within " + std::to_string(code) + " s: it was stopped";
        case Kind::Interrupted:
            return "interrupted";
        case Kind::NotStarted:
            return "it could not be started";
    }
    return "?";
}

ChildExit RunChild(const ChildSpec& spec, const std::function<void()>& waiting) {
    if (spec.argv.empty()) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, spec.log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the opening of the log, or stderr would copy this process's own stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the child leads a new group numbered by its pid, which is what EndGroup
    // signals. A Ctrl-C at the terminal then does not reach it directly. Resetting the signals
    // keeps a child from inheriting an ignored SIGINT or SIGTERM.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    std::vector<std::string> args = spec.argv;
    std::vector<std::string> environment = Environment(spec);
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> environmentPointers = Pointers(environment);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes,
                                     argPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return {};

    const auto started = Clock::now();
    const int limitSeconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(spec.limit).count());
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // One last call after the exit lets the caller read what the child wrote since the
            // previous poll.
            if (waiting) waiting();
            if (WIFSIGNALED(status)) return {ChildExit::Kind::Signalled, WTERMSIG(status)};
            return {ChildExit::Kind::Exited, WEXITSTATUS(status)};
        }
        if (done < 0) return {};
        if (InterruptWatch::Interrupted()) return EndGroup(pid, ChildExit::Kind::Interrupted, 0);
        // A limit of zero means none.
        if (spec.limit.count() > 0 && Clock::now() - started > spec.limit)
            return EndGroup(pid, ChildExit::Kind::TimedOut, limitSeconds);
        // Reported as TimedOut with the seconds actually run, since no fixed limit was reached.
        if (spec.stuck && spec.stuck()) {
            const auto ran =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);
            return EndGroup(pid, ChildExit::Kind::TimedOut, static_cast<int>(ran.count()));
        }
        if (waiting) waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

InterruptWatch::InterruptWatch() {
    // Clears a signal noted under an earlier watch. The previous handlers go into globals, so only
    // one watch may exist at a time.
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_oldInt);
    ::sigaction(SIGTERM, &action, &g_oldTerm);
    g_watching = true;
}

InterruptWatch::~InterruptWatch() {
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    g_watching = false;
}

bool InterruptWatch::Interrupted() {
    return g_watching && g_interrupted != 0;
}
}  // namespace sessions

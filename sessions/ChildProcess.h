#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sessions {
// How a child process ended.
struct ChildExit {
    enum class Kind { Exited, Signalled, TimedOut, Interrupted, NotStarted };
    Kind kind = Kind::NotStarted;
    int code = 0;  // the exit code, or the signal
    bool Ok(int wanted = 0) const { return kind == Kind::Exited && code == wanted; }
    // "exit code 2", "signal 11", "no end within 90 s", ...
    std::string Describe() const;
};

struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] is the program's path
    // Variables set (a value) or removed (nothing) for the child only.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::filesystem::path log;  // its standard output and error, appended
    std::chrono::milliseconds limit{0};
    // Asked now and then while it runs: true ends it with its group, as one
    // past its limit is (a run stuck before its own limit came).
    std::function<bool()> stuck;
};

// Runs a program in a process group of its own and waits for it, calling
// `waiting` now and then. One that runs past its limit, or is still running
// when this process is told to stop (Ctrl-C), is ended with its whole group.
ChildExit RunChild(const ChildSpec& spec, const std::function<void()>& waiting = {});

// While one lives, Ctrl-C and SIGTERM do not end this process at once: they
// are noted, the running child is ended, and the caller cleans up.
class InterruptWatch {
  public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    static bool Interrupted();
};
}  // namespace sessions

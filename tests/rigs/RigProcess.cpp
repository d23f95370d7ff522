/*
 * Starts helper processes with posix_spawnp and puts a steady-clock deadline on the waits for
 * them. SpawnPiped sets up the pipes and file actions, then hands over to Spawn, which builds the
 * C arrays and turns a failed start into an exception. The pid and the two pipe ends it returns
 * belong to the caller, who can give a descriptor to ReadLine and the pid to Reap.
 */
#include "tests/rigs/RigProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace rigprocess {

// The closing null ends the array, as exec requires. The vector must outlive the pointers and stay
// unchanged while they are in use.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env,
            posix_spawn_file_actions_t* actions, bool ownGroup) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 stands for the child's own pid, so a kill on the negated pid reaches the whole
        // group.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number instead of setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

bool Reap(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds poll, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int st = 0;
    while (true) {
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid || r < 0) {
            if (status != nullptr) *status = st;
            return true;
        }
        // Checked after waitpid, so even a limit of zero looks once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(poll);
    }
}

std::string ReadLine(int fd, int seconds, const std::string& rig) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("no answer from the " + rig + " in time");
        pollfd p{fd, POLLIN, 0};
        // A timeout and an interrupted poll both go round again; the deadline check above decides
        // when to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        // One byte at a time, so nothing past the newline is taken and the next call starts on the
        // next line.
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) throw std::runtime_error("the " + rig + " went away");
        if (c == '\n') return line;
        line += c;
    }
}

PipedChild SpawnPiped(std::vector<std::string> args, std::vector<std::string> env,
                      const std::string& stderrTo) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe");
    }
    PipedChild child;
    try {
        FileActions actions;
        // dup2 clears close-on-exec on the copies, so only descriptors 0 and 1 survive into the
        // child.
        posix_spawn_file_actions_adddup2(actions.get(), in[0], 0);
        posix_spawn_file_actions_adddup2(actions.get(), out[1], 1);
        if (!stderrTo.empty())
            posix_spawn_file_actions_addopen(actions.get(), 2, stderrTo.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        child.pid = Spawn(std::move(args), std::move(env), actions.get());
    } catch (...) {
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        throw;
    }
    ::close(in[0]);
    ::close(out[1]);
    child.input = in[1];
    child.output = out[0];
    return child;
}

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace rigprocess

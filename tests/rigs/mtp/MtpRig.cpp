/*
 * Puts an emulated phone on a USB bus for the life of a Rig and drives it from the test. The
 * constructor claims a bus number, starts the Python cable as a child and waits for its ready
 * line, which names the testbed's root and the phone's node, and then connects to the control
 * socket. Unplug and Plug send one command each over that socket and wait for the answer, so the
 * bus has changed by the time they return. Hold and Run start further processes whose environment
 * points at the same testbed.
 */
#include "tests/rigs/mtp/MtpRig.h"

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/rigs/RigProcess.h"

extern char** environ;

namespace mtprig {
namespace {
using rigprocess::ReadLine;
using rigprocess::Slurp;
using rigprocess::Spawn;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has python3-gi
constexpr const char* kPreload = "libumockdev-preload.so.0";

// Set by the first constructor and never cleared, so a rig that failed to start or is already gone
// still bars a second one in this process.
bool rigStarted = false;

// A bus number no other rig on this machine uses now: a phone held by another
// process is found by the end of its node's path, the same in every testbed.
int ClaimBus(int& lock) {
    for (int bus = 1; bus < 128; ++bus) {
        const std::string path = "/tmp/quillon-mtprig-bus-" + std::to_string(bus) + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A lock file that cannot be opened, such as one another user created with mode 0600,
        // counts as a bus that is taken.
        if (fd < 0) continue;
        // The lock lasts as long as this descriptor, so it also goes when the process dies.
        // O_CLOEXEC keeps it out of executed children, which could otherwise hold the bus after
        // the rig has ended.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock = fd;
            return bus;
        }
        ::close(fd);
    }
    throw std::runtime_error("every emulated USB bus is taken");
}

// This process's environment without the variables a child gets its own of.
std::vector<std::string> BaseEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Searching from position 0 makes rfind a plain prefix test.
        if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("UMOCKDEV_DIR=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back(std::string("LD_PRELOAD=") + kPreload);
    return env;
}

constexpr const char* kRig = "MTP rig";

// Waits for a child at most `seconds`; true when it ended.
bool Reap(pid_t pid, int seconds, int* status = nullptr) {
    return rigprocess::Reap(pid, std::chrono::seconds(seconds), std::chrono::milliseconds(10),
                            status);
}

}  // namespace

Rig::Rig(const std::filesystem::path& dir, Options options) : dir_(dir / "mtprig") {
    if (rigStarted)
        throw std::logic_error(
            "one MTP rig per process: libusb keeps to the first emulated bus it met "
            "(run each test on its own, as ctest does)");
    rigStarted = true;
    std::filesystem::create_directories(dir_);
    bus_ = ClaimBus(busLock_);
    const char* folders[] = {"phone", "sdcard"};
    for (int i = 0; i < options.storages; ++i) {
        // Three storages become phone, sdcard and storage3.
        storages_.push_back(dir / (i < 2 ? folders[i] : "storage" + std::to_string(i + 1)));
        std::filesystem::create_directories(storages_.back());
    }
    std::vector<std::string> args = {kPython,      QUILLON_MTP_CABLE,
                                     "--control",  (dir_ / "control").string(),
                                     "--ready-fd", "3",
                                     "--timeout",  std::to_string(options.seconds),
                                     "--log",      (dir_ / "umtprd.log").string(),
                                     "--bus",      std::to_string(bus_)};
    for (const auto& s : storages_) {
        args.push_back("--storage");
        args.push_back(s.string());
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    try {
        rigprocess::FileActions actions;
        // The number must match --ready-fd above. The pipe's own ends are close-on-exec, so the
        // cable is left with the copy at 3.
        posix_spawn_file_actions_adddup2(actions.get(), ready[1], 3);
        posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
        const std::string log = (dir_ / "cable.log").string();
        posix_spawn_file_actions_addopen(actions.get(), 1, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Comes after descriptor 1 is opened, so that errors land in the same log.
        posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
        cable_ = Spawn(args, BaseEnvironment(), actions.get(), true);
    } catch (...) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw;
    }
    ::close(ready[1]);
    try {
        // This process has closed its write end by now, so it does not itself keep the pipe open
        // should the cable die before it is ready. The line has three words, as in "ready ROOT
        // /dev/bus/usb/005/002".
        std::istringstream words(ReadLine(ready[0], 30, kRig));
        std::string word;
        words >> word >> root_ >> node_;
        if (word != "ready" || root_.empty()) throw std::runtime_error("the MTP rig did not start");
        control_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address is zeroed and its last byte left alone, so the path stays terminated; dir
        // must be short enough for the socket path to fit in sun_path.
        std::strncpy(addr.sun_path, (dir_ / "control").c_str(), sizeof addr.sun_path - 1);
        if (::connect(control_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot reach the MTP rig's control socket");
    } catch (const std::exception& e) {
        ::close(ready[0]);
        const std::string logs = Logs();
        // A constructor that throws gets no destructor call, so the child and the socket are
        // cleaned up here.
        Stop();
        throw std::runtime_error(std::string(e.what()) + "\n" + logs);
    }
    ::close(ready[0]);
    ::setenv("UMOCKDEV_DIR", root_.c_str(), 1);
}

Rig::~Rig() {
    Stop();
    ::unsetenv("UMOCKDEV_DIR");
    // The number is given up last, when the cable that used it has been stopped.
    if (busLock_ >= 0) ::close(busLock_);
}

// Copes with a rig that is only half built, and with a second call, because each handle is checked
// first and set to -1 afterwards.
void Rig::Stop() {
    if (control_ >= 0) {
        try {
            // The cable may have ended already, by its own timeout for one, so a failure here must
            // not stop the clean-up.
            Command("quit");
        } catch (const std::exception&) {
        }
        ::close(control_);
        control_ = -1;
    }
    if (cable_ > 0) {
        // The cable ends its responder itself; what is left of its group goes now.
        if (!Reap(cable_, 10)) {
            ::kill(-cable_, SIGKILL);
            Reap(cable_, 10);
        }
        ::kill(-cable_, SIGKILL);
        cable_ = -1;
    }
}

// Sends one line and waits for one line back. "ok" alone returns an empty string, "ok
// /dev/bus/usb/005/003" returns the node, and any other reply throws.
std::string Rig::Command(const std::string& line) {
    const std::string out = line + "\n";
    // MSG_NOSIGNAL turns a vanished cable into an error return, where SIGPIPE would end the test
    // program.
    if (::send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        throw std::runtime_error("the MTP rig's control socket is gone");
    const std::string reply = ReadLine(control_, 30, kRig);
    if (reply.rfind("ok", 0) != 0) throw std::runtime_error("MTP rig: " + line + ": " + reply);
    return reply.size() > 3 ? reply.substr(3) : std::string();
}

unsigned Rig::DeviceNumber() const {
    // "/dev/bus/usb/005/010" gives 10: stoul reads decimal, so leading zeros do not make it octal.
    return node_.empty() ? 0
                         : static_cast<unsigned>(std::stoul(node_.substr(node_.rfind('/') + 1)));
}

void Rig::Unplug() {
    Command("unplug");
    node_.clear();
}

void Rig::Plug() {
    node_ = Command("plug");
}

std::vector<std::string> Rig::Environment() const {
    auto env = BaseEnvironment();
    env.push_back("UMOCKDEV_DIR=" + root_);
    return env;
}

Holder Rig::Hold() const {
    const auto child =
        rigprocess::SpawnPiped({kPython, QUILLON_MTP_CABLE, "--hold", node_}, Environment());
    // Built before the answer is read, so that the throw below still ends the child through the
    // destructor.
    Holder holder(child.pid, child.input);
    std::string said;
    try {
        said = ReadLine(child.output, 20, kRig);
    } catch (const std::exception&) {
    }
    ::close(child.output);
    if (said != "held") throw std::runtime_error("the holder could not claim " + node_);
    return holder;
}

int Rig::Run(const std::vector<std::string>& command, const std::filesystem::path& out) const {
    rigprocess::FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
    const pid_t pid = Spawn(command, Environment(), actions.get(), false);
    int status = 0;
    // A program still running after 100 seconds is killed and reported as 124, like timeout(1).
    // One ended by a signal gives 128 plus its number, so signal 11 gives 139.
    if (!Reap(pid, 100, &status)) {
        ::kill(pid, SIGKILL);
        Reap(pid, 10);
        return 124;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Rig::Logs() const {
    return "--- cable ---\n" + Slurp(dir_ / "cable.log") + "--- umtprd ---\n" +
           Slurp(dir_ / "umtprd.log");
}

Holder::Holder(Holder&& other) noexcept : pid_(other.pid_), input_(other.input_) {
    // The source must forget both handles, or two destructors would close and reap the same ones.
    other.pid_ = -1;
    other.input_ = -1;
}

Holder::~Holder() {
    Release();
}

void Holder::Release() {
    // The input is closed before the wait, since its end is the holder's cue to finish; SIGKILL
    // follows only after ten seconds.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0 && !Reap(pid_, 10)) {
        ::kill(pid_, SIGKILL);
        Reap(pid_, 10);
    }
    pid_ = -1;
}

void EnsurePreload(int /*argc*/, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    // The program started by execv below finds the library in its list and returns here, which
    // ends the cycle. Work done before this call is lost, as main starts afresh.
    if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) return;
    // A sanitizer's runtime must stay first in the list.
    std::string first;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name;
            if (name != nullptr &&
                (std::strstr(name, "/libasan.so") || std::strstr(name, "/libtsan.so")))
                *static_cast<std::string*>(data) = name;
            return 0;
        },
        &first);
    std::string list = first.empty() ? kPreload : first + ":" + kPreload;
    if (preload != nullptr && *preload != '\0') list += std::string(":") + preload;
    ::setenv("LD_PRELOAD", list.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Reached only when execv failed, since on success it does not return.
    std::perror("re-executing with umockdev's preload");
    std::exit(127);
}

}  // namespace mtprig

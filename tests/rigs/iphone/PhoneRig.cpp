/*
 * Runs a Python child that plays the phones and steers it over two pipes. The constructor writes a
 * JSON config, spawns the child, waits for its "ready" line and only then points
 * USBMUXD_SOCKET_ADDRESS at the rig's socket, so programs started by Run, which passes on the
 * current environment, connect there. Unplug, Plug, Set and Name each build one text line for
 * Command, which sends it and reads one reply before returning. The destructor stops the child,
 * then puts the variable back as it was.
 */
#include "tests/rigs/iphone/PhoneRig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "tests/rigs/RigProcess.h"

extern char** environ;

namespace phonerig {
namespace {
using rigprocess::ReadLine;
using rigprocess::Slurp;
constexpr const char* kPython = "/usr/bin/python3";

constexpr const char* kRig = "phone rig";

std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

bool Reap(pid_t pid, int milliseconds, int* status = nullptr) {
    return rigprocess::Reap(pid, std::chrono::milliseconds(milliseconds),
                            std::chrono::milliseconds(5), status);
}

nlohmann::json ToJson(const Phone& p, const std::filesystem::path& folder) {
    // Starts as an object, not the default null, so a phone without such names is written as {}.
    nlohmann::json hostile = nlohmann::json::object();
    for (const auto& [dir, names] : p.hostile) {
        nlohmann::json entries = nlohmann::json::object();
        // Names are bytes; JSON carries them as text, so they must be UTF-8.
        for (const auto& [name, size] : names) entries[name] = size;
        hostile[dir] = entries;
    }
    return {{"udid", p.udid},
            {"folder", folder.string()},
            {"DeviceName", p.name},
            {"DeviceClass", p.deviceClass},
            {"ProductType", p.productType},
            {"ProductVersion", p.version},
            {"BuildVersion", p.build},
            {"SerialNumber", p.serial},
            {"paired", p.paired},
            {"forgot", p.forgot},
            {"trust", p.trust},
            {"locked", p.locked},
            {"public", p.isPublic},
            {"total", p.total},
            {"free", p.free},
            {"rate", p.rate},
            {"network", p.network},
            {"hostile", hostile}};
}
}  // namespace

Phone Ipad() {
    Phone p;
    p.udid = "00008027-000C45D80C10802E";
    p.name = "Studio iPad";
    p.deviceClass = "iPad";
    p.productType = "iPad8,1";
    p.build = "20G75";
    p.serial = "DMPXQ1AAAAAA";
    return p;
}

Phone IpodTouch() {
    Phone p;
    p.udid = "3f1e6c2b9a8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f";
    p.name = "Kid's iPod";
    p.deviceClass = "iPod";
    p.productType = "iPod9,1";
    p.version = "15.7";
    p.build = "19H12";
    p.serial = "CCQXQ2AAAAAA";
    return p;
}

Rig::Rig(const std::filesystem::path& dir, std::vector<Phone> phones, int seconds)
    : dir_(dir / "phonerig"), phones_(std::move(phones)) {
    std::filesystem::create_directories(dir_);
    socket_ = (dir_ / "usbmuxd").string();
    nlohmann::json config = {{"socket", socket_},
                             {"state", (dir_ / "state").string()},
                             {"seconds", seconds},
                             {"phones", nlohmann::json::array()}};
    for (size_t i = 0; i < phones_.size(); ++i)
        config["phones"].push_back(ToJson(phones_[i], Folder(i)));
    // The temporary stream closes at the end of this statement, so the config is complete on disk
    // before the child is given its path.
    std::ofstream(dir_ / "config.json") << config.dump(2);

    auto env = Environment();
    // Added to the child's copy only; this process and the programs Run starts don't get it.
    env.push_back("RIG_DEBUG=1");
    const auto child =
        rigprocess::SpawnPiped({kPython, QUILLON_PHONE_RIG, (dir_ / "config.json").string()},
                               std::move(env), (dir_ / "rig.log").string());
    pid_ = child.pid;
    input_ = child.input;
    output_ = child.output;
    // Stays empty when ReadLine throws, so a failed read and a wrong first line take the same way
    // out below.
    std::string said;
    try {
        said = ReadLine(output_, 30, kRig);
    } catch (const std::exception&) {
    }
    if (said != "ready") {
        const std::string logs = Log();
        // A constructor that throws gets no destructor call, so the child and both pipes must be
        // released here. The environment is still untouched at this point.
        Stop();
        throw std::runtime_error("the phone rig did not start:\n" + logs);
    }
    if (const char* old = std::getenv("USBMUXD_SOCKET_ADDRESS")) {
        // Tells a variable that was set but empty from one that was not set, which the destructor
        // must unset. Rigs that overlap must end in reverse order, since each restores what it
        // found.
        hadAddress_ = true;
        previousAddress_ = old;
    }
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket_).c_str(), 1);
}

Rig::~Rig() {
    Stop();
    if (hadAddress_)
        ::setenv("USBMUXD_SOCKET_ADDRESS", previousAddress_.c_str(), 1);
    else
        ::unsetenv("USBMUXD_SOCKET_ADDRESS");
}

// Asks first, then forces: "quit" and a closed pipe, up to 5 seconds of waiting, then SIGKILL.
// Each member goes back to -1 once released, so a second call does nothing.
void Rig::Stop() {
    if (input_ >= 0) {
        const char quit[] = "quit\n";
        (void)!::write(input_, quit, sizeof quit - 1);
        ::close(input_);
        input_ = -1;
    }
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    if (pid_ > 0) {
        if (!Reap(pid_, 5000)) {
            ::kill(pid_, SIGKILL);
            Reap(pid_, 5000);
        }
        pid_ = -1;
    }
}

std::filesystem::path Rig::Folder(size_t index) const {
    return dir_ / ("phone" + std::to_string(index));
}

// Relies on SIGPIPE being ignored: then a write to an ended child returns -1 and becomes the
// exception, instead of ending this process.
std::string Rig::Command(const std::string& line) {
    const std::string out = line + "\n";
    if (::write(input_, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
        throw std::runtime_error("the phone rig is gone");
    const std::string reply = ReadLine(output_, 30, kRig);
    if (reply.rfind("ok", 0) != 0) throw std::runtime_error("phone rig: " + line + ": " + reply);
    // Skips "ok" and the space: "ok Studio iPad" gives "Studio iPad", a bare "ok" gives an empty
    // string.
    return reply.size() > 3 ? reply.substr(3) : std::string();
}

void Rig::Unplug(size_t index) {
    Command("unplug " + Udid(index));
}

void Rig::Plug(size_t index) {
    Command("plug " + Udid(index));
}

void Rig::Set(size_t index, const std::string& key, const std::string& json) {
    Command("set " + Udid(index) + " " + key + " " + json);
}

std::string Rig::Name(size_t index) {
    return Command("name " + Udid(index));
}

int Rig::Run(const std::vector<std::string>& command, std::string& output, int seconds) const {
    // One file per rig, truncated by each run, so runs on the same rig must not overlap.
    const auto file = dir_ / "run.out";
    rigprocess::FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Must follow the open of descriptor 1, as the actions run in order. Sharing one open file
    // keeps the two streams from overwriting each other.
    posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
    const pid_t pid = rigprocess::Spawn(command, Environment(), actions.get());
    int status = 0;
    const bool ended = Reap(pid, seconds * 1000, &status);
    if (!ended) {
        ::kill(pid, SIGKILL);
        // Collects the killed program before its file is read; what it wrote until then still
        // reaches the caller.
        Reap(pid, 5000);
    }
    output = Slurp(file);
    if (!ended) return -1;
    // A program ended by a signal gives 128 plus its number, so SIGSEGV (11) gives 139. Neither
    // form can be -1, which is left for the overrun.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Rig::Log() const {
    return Slurp(dir_ / "rig.log");
}
}  // namespace phonerig

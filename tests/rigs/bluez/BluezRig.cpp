/*
 * Builds a private Bluetooth environment out of child processes and steers it over D-Bus. Start
 * brings up both buses, puts their addresses into the environment, connects to them and only then
 * starts the mocks, which inherit those addresses. After that, the methods for adapters and
 * devices go through system_ to the org.bluez mock, and those for transfers go through Rig on
 * session_. An error reply becomes an exception in Check. Stop undoes it all and leaves the
 * process pointing at an address where no bus listens.
 */
#include "tests/rigs/bluez/BluezRig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {
using tessaro::bt::Append;
using tessaro::bt::Bus;
using tessaro::bt::Reply;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has dbusmock
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
// Where no bus listens: what the test process is left pointing at.
constexpr const char* kNoBus = "unix:path=/nonexistent/quillon-no-bus";

// The pointers reach into the strings of args, so args must stay alive and unchanged until the
// spawn call returns.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

void Check(const Reply& reply, const std::string& what) {
    if (!reply)
        throw std::runtime_error(what + ": " + reply.error.name + " " + reply.error.message);
}

// Gives a service up to 20 seconds to take its name, asking every 20 ms. A process that has
// started is not yet one that answers.
bool WaitFor(Bus& bus, const char* name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (bus.HasOwner(name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Writes a variant holding an array of strings; an empty list still gives a valid empty array. The
// result refers to items rather than copying them, so the vector must outlive the call that uses
// it. After the first negative r, nothing more is appended and that error is returned.
Append StringArray(const std::vector<std::string>& items) {
    return [&items](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'v', "as");
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
        for (const auto& item : items)
            if (r >= 0) r = sd_bus_message_append(m, "s", item.c_str());
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    };
}
}  // namespace

BluezRig::BluezRig(const std::filesystem::path& dir, Parts parts)
    : dir_(dir / "rig"), phone_(dir / "phone") {
    try {
        Start(parts);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the children
        // already started have to be ended here.
        Stop();
        throw;
    }
}

void BluezRig::Start(Parts parts) {
    std::filesystem::create_directories(dir_);
    std::filesystem::create_directories(phone_);
    std::ofstream(dir_ / "bus.conf") << kBusConfig;
    std::string system, session;
    // The buses come first because the mocks connect to them on starting, and StartMock passes on
    // the environment as it is by then.
    children_.push_back(StartBus("system", system));
    children_.push_back(StartBus("session", session));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
    system_ = Bus::Open(Bus::Kind::System);
    session_ = Bus::Open(Bus::Kind::Session);
    if (!system_ || !session_) throw std::runtime_error("the rig's buses did not start");
    if (parts.bluetoothd) {
        // Put at the front, so that Stop ends the mocks while their buses are still running.
        children_.insert(
            children_.begin(),
            StartMock({kPython, "-m", "dbusmock", "--template", "bluez5"}, "bluez.log"));
        // Without this wait, the first call from a test could arrive before the mock owns its
        // name.
        if (!WaitFor(*system_, "org.bluez")) throw std::runtime_error("no org.bluez mock");
    }
    if (parts.obexd) {
        // The template takes its settings as JSON: a phone folder of /tmp/t/phone gives {"root":
        // "/tmp/t/phone"}.
        const std::string params = "{\"root\": \"" + phone_.string() + "\"}";
        children_.insert(children_.begin(), StartMock({kPython, "-m", "dbusmock", "--template",
                                                       QUILLON_OBEX_RIG, "-p", params},
                                                      "obex.log"));
        if (!WaitFor(*session_, "org.bluez.obex"))
            throw std::runtime_error("no org.bluez.obex mock");
    }
}

BluezRig::~BluezRig() {
    Stop();
}

// Copes with a rig that is only partly started: a connection not yet opened is a null pointer, and
// just the children recorded so far are signalled. The connections close before their buses end.
// Each child is waited for before the next is signalled, which keeps the order of children_ and
// leaves no zombie.
void BluezRig::Stop() {
    system_.reset();
    session_.reset();
    for (pid_t pid : children_) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    children_.clear();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", kNoBus, 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
}

// Starts a dbus-daemon whose stdout is a pipe and reads the address it prints there. The address
// is appended to the caller's string, which must come in empty for the check at the end to mean
// anything.
pid_t BluezRig::StartBus(const std::string& name, std::string& address) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string log = (dir_ / (name + "-bus.log")).string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With --nofork the spawned pid stays that of the daemon, so the signal and the wait in Stop
    // reach the right process.
    std::vector<std::string> args = {"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                                     "--nofork", "--print-address=1"};
    auto argv = Argv(args);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("dbus-daemon did not start for the " + name + " bus");
    }
    // Blocks until the daemon has printed its address line. This process has closed its own write
    // end by now, so a daemon that dies early gives end of file and an empty address instead of a
    // hang.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    if (address.empty()) throw std::runtime_error("no address from the " + name + " bus");
    return pid;
}

pid_t BluezRig::StartMock(const std::vector<std::string>& command, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = (dir_ / log).string();
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in order: stdout is opened on the log first, then stderr becomes a copy of
    // it, so both share one file and one offset.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A copy, because argv needs pointers to writable characters and command is const.
    std::vector<std::string> args = command;
    auto argv = Argv(args);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("python3-dbusmock did not start");
    return pid;
}

void BluezRig::AddAdapter(const std::string& name) {
    // The mock's control interface sits on the root object; the adapter it makes is then addressed
    // under /org/bluez, as /org/bluez/hci0 for "hci0".
    Check(system_->Call("org.bluez", "/", "org.bluez.Mock", "AddAdapter",
                        [&](sd_bus_message* m) {
                            return sd_bus_message_append(m, "ss", name.c_str(), "quillon-test");
                        }),
          "AddAdapter");
    // The mock's discovery fails until a filter was set once.
    Check(
        system_->Call("org.bluez", "/org/bluez/" + name, "org.bluez.Adapter1", "SetDiscoveryFilter",
                      [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); }),
        "SetDiscoveryFilter");
}

std::string BluezRig::AddDevice(const std::string& adapter, const std::string& address,
                                const std::string& alias) {
    const Reply reply =
        system_->Call("org.bluez", "/", "org.bluez.Mock", "AddDevice", [&](sd_bus_message* m) {
            return sd_bus_message_append(m, "sss", adapter.c_str(), address.c_str(), alias.c_str());
        });
    Check(reply, "AddDevice");
    // The mock answers with the object path of the new device, which the other device methods take
    // as their first argument.
    return reply.args.items.at(0).Str();
}

// Sends a dictionary with a single entry, property to value, for the Device1 interface. The value
// callback has to append a complete variant, type included, since the entry is opened as "sv".
// Containers are closed in the reverse order: the entry, then the array.
void BluezRig::Device(const std::string& device, const char* property, const Append& value) {
    Check(system_->Call("org.bluez", device, "org.freedesktop.DBus.Mock", "UpdateProperties",
                        [&](sd_bus_message* m) {
                            int r = sd_bus_message_append(m, "s", "org.bluez.Device1");
                            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
                            if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
                            if (r >= 0) r = sd_bus_message_append(m, "s", property);
                            if (r >= 0) r = value(m);
                            if (r >= 0) r = sd_bus_message_close_container(m);
                            if (r >= 0) r = sd_bus_message_close_container(m);
                            return r;
                        }),
          std::string("UpdateProperties ") + property);
}

void BluezRig::SetClass(const std::string& device, uint32_t deviceClass) {
    Device(device, "Class", [deviceClass](sd_bus_message* m) {
        // For a variant, sd-bus takes the type of the content as an argument of its own, ahead of
        // the value.
        return sd_bus_message_append(m, "v", "u", deviceClass);
    });
}

void BluezRig::SetUuids(const std::string& device, const std::vector<std::string>& uuids) {
    Device(device, "UUIDs", StringArray(uuids));
}

void BluezRig::SetModalias(const std::string& device, const std::string& modalias) {
    Device(device, "Modalias", [&modalias](sd_bus_message* m) {
        return sd_bus_message_append(m, "v", "s", modalias.c_str());
    });
}

// Replaces the device's Connect with Python code that sets all three properties in one update. The
// list is built as Python source: the uuids A and B become 'A', 'B' with the quotes included.
// Nothing is escaped, so a uuid must not contain a quote.
void BluezRig::ResolveOnConnect(const std::string& device, const std::vector<std::string>& uuids) {
    std::string list;
    for (const auto& uuid : uuids) list += (list.empty() ? "'" : ", '") + uuid + "'";
    const std::string code =
        "self.UpdateProperties('org.bluez.Device1', {'UUIDs': dbus.Array([" + list +
        "], signature='s'), 'ServicesResolved': dbus.Boolean(True), 'Connected': "
        "dbus.Boolean(True)})";
    Check(system_->Call("org.bluez", device, "org.freedesktop.DBus.Mock", "AddMethod",
                        [&code](sd_bus_message* m) {
                            // The two empty strings are the input and output signatures: Connect
                            // takes nothing and returns nothing.
                            return sd_bus_message_append(m, "sssss", "org.bluez.Device1", "Connect",
                                                         "", "", code.c_str());
                        }),
          "AddMethod Connect");
}

// Throws on an error reply and drops the content of a good one, which is why Sessions makes its
// own call.
void BluezRig::Rig(const char* method, const Append& append) {
    Check(session_->Call("org.bluez.obex", "/org/bluez/obex", "org.bluez.obex.Rig", method, append),
          method);
}

void BluezRig::Fail(const std::string& method, const std::string& error,
                    const std::string& message) {
    Rig("SetFailure", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "sss", method.c_str(), error.c_str(), message.c_str());
    });
}

void BluezRig::Pace(uint32_t bytes, uint32_t ms) {
    Rig("SetPace", [=](sd_bus_message* m) { return sd_bus_message_append(m, "uu", bytes, ms); });
}

void BluezRig::CreateDelay(uint32_t ms) {
    Rig("SetCreateDelay", [=](sd_bus_message* m) { return sd_bus_message_append(m, "u", ms); });
}

void BluezRig::Vanish() {
    Rig("Vanish");
}

uint32_t BluezRig::Sessions() {
    const Reply reply =
        session_->Call("org.bluez.obex", "/org/bluez/obex", "org.bluez.obex.Rig", "SessionCount");
    Check(reply, "SessionCount");
    return static_cast<uint32_t>(reply.args.items.at(0).UInt());
}

void BluezRig::AddListed(const std::string& type, const std::string& name) {
    Rig("AddListed", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", type.c_str(), name.c_str());
    });
}

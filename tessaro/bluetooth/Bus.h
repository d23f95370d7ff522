#pragma once
// D-Bus for the Bluetooth driver, through sd-bus (libsystemd).
//
// Why sd-bus: every call the driver makes runs on the component's one worker
// thread, which also has to notice a cancel while it waits for obexd. sd-bus
// is built for exactly that: one connection used by one thread, which waits
// on the bus itself (sd_bus_wait with a short timeout) and looks at the
// cancel flag between waits. It needs no thread of its own (sdbus-c++ runs
// signals on an extra one) and no main loop and global context (GDBus), and
// libsystemd is on every system that runs bluetoothd.
//
// Replies are decoded into a small tree of values, so the driver reads
// BlueZ's property maps by name instead of walking containers.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::bt {
// One decoded D-Bus value; variants are unwrapped, a dictionary's keys are
// kept as text (numbers in decimal).
struct Value {
    enum class Kind { None, Bool, Int, UInt, Double, String, Array, Dict };
    Kind kind = Kind::None;
    bool b = false;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string s;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> entries;

    const Value* Find(std::string_view key) const;
    const Value& operator[](std::string_view key) const;
    std::string Str() const { return kind == Kind::String ? s : std::string(); }
    uint64_t UInt() const;
    bool Bool() const { return kind == Kind::Bool && b; }
    std::vector<std::string> Strings() const;
};

struct BusError {
    std::string name;  // empty: no error
    std::string message;
    explicit operator bool() const { return !name.empty(); }
};

struct Reply {
    BusError error;
    Value args;  // the reply's arguments, as an Array
    explicit operator bool() const { return !error; }
};

// Appends a call's arguments; returns what sd_bus_message_append returned.
using Append = std::function<int(sd_bus_message*)>;

class Bus {
  public:
    enum class Kind { System, Session };
    // Connects to the system or session bus the environment names; null
    // when there is no such bus.
    static std::unique_ptr<Bus> Open(Kind kind);
    // Connects to the bus at `address` ("unix:path=..."), as a client.
    static std::unique_ptr<Bus> OpenAt(const std::string& address);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Reply Call(const char* destination, const std::string& path, const char* interface,
               const char* method, const Append& append = {}, uint64_t timeoutUs = 0);

    // Starts a call whose reply `done` receives later, from Process.
    using Done = std::function<void(Reply)>;
    struct Pending;
    std::shared_ptr<Pending> CallAsync(const char* destination, const std::string& path,
                                       const char* interface, const char* method,
                                       const Append& append, Done done);

    // Calls `handler` with the sender's path and arguments of every matching
    // signal, for as long as the returned handle lives.
    using Handler = std::function<void(const std::string& path, const Value& args)>;
    class Match;
    std::unique_ptr<Match> OnSignal(const char* sender, const char* interface, const char* member,
                                    Handler handler);

    // Dispatches what has arrived, then waits up to `timeoutUs` for more.
    // False when the connection is gone.
    bool Process(uint64_t timeoutUs);

    bool HasOwner(const char* name);

  private:
    explicit Bus(sd_bus* bus) : bus_(bus) {}
    sd_bus* bus_;
};

class Bus::Match {
  public:
    Match(sd_bus_slot* slot, std::unique_ptr<Handler> handler)
        : slot_(slot), handler_(std::move(handler)) {}
    ~Match();
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

  private:
    sd_bus_slot* slot_;
    std::unique_ptr<Handler> handler_;
};

// A call still running: dropping the handle forgets its reply.
struct Bus::Pending {
    sd_bus_slot* slot = nullptr;
    Done done;
    bool finished = false;
    ~Pending();
};

// Decodes the rest of a message.
Value Decode(sd_bus_message* message);
}  // namespace tessaro::bt

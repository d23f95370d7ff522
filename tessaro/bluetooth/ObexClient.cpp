#include "tessaro/bluetooth/ObexClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "tessaro/Codes.h"
#include "tessaro/bluetooth/Errors.h"

namespace tessaro::bt {
namespace {
constexpr const char* kObex = "org.bluez.obex";
constexpr const char* kClient = "org.bluez.obex.Client1";
constexpr const char* kTransfer = "org.bluez.obex.Transfer1";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr uint64_t kStepUs = 50'000;
// How long a cancelled transfer may take to say it ended, and how long a
// transfer may stay silent before the driver looks whether it still exists.
constexpr auto kCancelGrace = std::chrono::seconds(5);
constexpr auto kSilence = std::chrono::seconds(2);
// How long the driver, when done, still waits for sessions it abandoned to
// arrive and be removed.
constexpr auto kAbandonGrace = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;
}  // namespace

// A connection that asked for a session nobody waits for any more. Its
// thread waits for obexd's answer and removes the session the moment it
// comes, so the phone's radio link does not stay up until the driver's next
// request. obexd also drops what a connection owned when it closes, so a
// session still on its way when the driver goes does not outlive it either.
class ObexClient::Abandoned {
  public:
    Abandoned(std::unique_ptr<Bus> bus, std::shared_ptr<Bus::Pending> pending,
              std::shared_ptr<Answer> answer)
        : thread_([this, bus = std::move(bus), pending = std::move(pending),
                   answer = std::move(answer)]() mutable {
              Reap(*bus, *answer);
              pending.reset();  // its slot goes before its connection
              bus.reset();
              done_ = true;
          }) {}
    ~Abandoned() {
        stop_ = true;
        thread_.join();
    }
    Abandoned(const Abandoned&) = delete;
    Abandoned& operator=(const Abandoned&) = delete;

    bool Done() const { return done_; }

  private:
    void Reap(Bus& bus, const Answer& answer) {
        while (!answer.arrived && !stop_)
            if (!bus.Process(kStepUs)) return;
        if (!answer.reply || answer.reply.args.items.empty()) return;
        const std::string path = answer.reply.args.items[0].Str();
        bus.Call(kObex, "/org/bluez/obex", kClient, "RemoveSession", [&path](sd_bus_message* m) {
            return sd_bus_message_append(m, "o", path.c_str());
        });
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;  // last: it uses the flags
};

ObexClient::ObexClient() = default;

ObexClient::~ObexClient() {
    Close();
    // Sessions still on their way get a moment to arrive and be removed.
    const auto deadline = Clock::now() + kAbandonGrace;
    while (Clock::now() < deadline && std::any_of(abandoned_.begin(), abandoned_.end(),
                                                  [](const auto& a) { return !a->Done(); }))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    abandoned_.clear();
}

bool ObexClient::EnsureBus() {
    if (!bus_) bus_ = Bus::Open(Bus::Kind::Session);
    return bus_ != nullptr;
}

void ObexClient::Abandon(std::shared_ptr<Bus::Pending> pending, std::shared_ptr<Answer> answer) {
    std::erase_if(abandoned_, [](const auto& a) { return a->Done(); });
    abandoned_.push_back(
        std::make_unique<Abandoned>(std::move(bus_), std::move(pending), std::move(answer)));
}

LONG ObexClient::Open(const std::string& address, const char* target, Progress& progress) {
    Close();
    if (!EnsureBus()) return result::kConnectionFailed;
    auto answer = std::make_shared<Answer>();
    auto pending = bus_->CallAsync(
        kObex, "/org/bluez/obex", kClient, "CreateSession",
        [&](sd_bus_message* m) {
            return sd_bus_message_append(m, "sa{sv}", address.c_str(), 1, "Target", "s", target);
        },
        [answer](Reply reply) {
            answer->arrived = true;
            answer->reply = std::move(reply);
        });
    while (!answer->arrived) {
        if (progress.Cancelled()) {
            // The session may still come: it is removed the moment it does.
            Abandon(std::move(pending), std::move(answer));
            return result::kConnectionFailed;
        }
        if (!bus_->Process(kStepUs)) return result::kConnectionFailed;
    }
    if (!answer->reply || answer->reply.args.items.empty()) return result::kConnectionFailed;
    session_ = answer->reply.args.items[0].Str();
    return session_.empty() ? result::kConnectionFailed : result::kOk;
}

void ObexClient::Close() {
    if (session_.empty() || !bus_) {
        session_.clear();
        return;
    }
    const std::string path = std::exchange(session_, {});
    bus_->Call(kObex, "/org/bluez/obex", kClient, "RemoveSession",
               [&path](sd_bus_message* m) { return sd_bus_message_append(m, "o", path.c_str()); });
}

void ObexClient::Lost() {
    session_.clear();
}

bool ObexClient::SessionAlive() {
    if (session_.empty() || !bus_) return false;
    const Reply reply = bus_->Call(kObex, session_, kProperties, "GetAll", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "s", "org.bluez.obex.Session1");
    });
    return static_cast<bool>(reply) || !SessionLost(reply.error);
}

Reply ObexClient::Call(const char* interface, const char* method, const Append& append) {
    Reply reply;
    if (session_.empty() || !bus_) {
        reply.error = {"org.freedesktop.DBus.Error.UnknownObject", "Session disconnected"};
        return reply;
    }
    reply = bus_->Call(kObex, session_, interface, method, append);
    if (!reply && SessionLost(reply.error)) Lost();
    return reply;
}

ObexClient::Outcome ObexClient::Transfer(const char* interface, const char* method,
                                         const Append& append, Progress& progress) {
    Outcome outcome;
    if (session_.empty() || !bus_) {
        outcome.code = result::kTransferFailed;
        return outcome;
    }
    // What obexd says of the transfers of this session, watched before the
    // request so that no change is missed.
    struct Seen {
        std::string status;
        uint64_t transferred = 0;
        uint64_t size = 0;
        Clock::time_point news = Clock::now();
    };
    std::map<std::string, Seen> seen;
    auto entry = [&seen](const std::string& path) -> Seen& { return seen[path]; };
    auto apply = [](Seen& s, const Value& props) {
        if (const Value* v = props.Find("Status")) s.status = v->Str();
        if (const Value* v = props.Find("Transferred")) s.transferred = v->UInt();
        if (const Value* v = props.Find("Size")) s.size = v->UInt();
        s.news = Clock::now();
    };
    const std::string prefix = session_ + "/";
    auto match = bus_->OnSignal(nullptr, kProperties, "PropertiesChanged",
                                [&](const std::string& path, const Value& args) {
                                    if (path.rfind(prefix, 0) != 0 || args.items.size() < 2 ||
                                        args.items[0].Str() != kTransfer)
                                        return;
                                    apply(entry(path), args.items[1]);
                                });
    const Reply started = bus_->Call(kObex, session_, interface, method, append);
    if (!started || started.args.items.size() < 2) {
        if (!started && SessionLost(started.error)) Lost();
        outcome.code = result::kTransferFailed;
        outcome.refused = started.error;
        return outcome;
    }
    const std::string path = started.args.items[0].Str();
    {
        Seen initial;
        apply(initial, started.args.items[1]);
        Seen& now = entry(path);
        if (now.status.empty()) now = initial;
    }

    bool cancelSent = false;
    bool stop = false;
    uint64_t counted = 0;
    Clock::time_point cancelDeadline{};
    for (;;) {
        const bool alive = bus_->Process(kStepUs);
        Seen& s = entry(path);
        if (s.size > 0)
            progress.SetPercent(100.0 * static_cast<double>(std::min(s.transferred, s.size)) /
                                static_cast<double>(s.size));
        // What moved counts on the link, and the link may ask to stop.
        if (s.transferred > counted) {
            stop = !progress.Moved(s.transferred - counted) || stop;
            counted = s.transferred;
        }
        if (s.status == "complete" && !cancelSent) {
            progress.SetPercent(100);
            return outcome;
        }
        if (s.status == "error" || s.status == "complete" || !alive) break;
        if ((stop || progress.Cancelled()) && !cancelSent) {
            bus_->Call(kObex, path, kTransfer, "Cancel");
            cancelSent = true;
            cancelDeadline = Clock::now() + kCancelGrace;
        }
        if (cancelSent && Clock::now() > cancelDeadline) break;
        if (Clock::now() - s.news > kSilence) {
            // No news for a while: a transfer object that has gone without
            // saying how it ended did not complete.
            const Reply status = bus_->Call(kObex, path, kProperties, "Get", [](sd_bus_message* m) {
                return sd_bus_message_append(m, "ss", kTransfer, "Status");
            });
            if (!status) break;
            s.news = Clock::now();
        }
    }
    if (!SessionAlive()) Lost();
    outcome.code = result::kTransferFailed;
    return outcome;
}
}  // namespace tessaro::bt

#include "tessaro/bluetooth/ObexClient.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "tessaro/Codes.h"
#include "tessaro/bluetooth/ObexErrors.h"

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
// How long the driver, when done, still waits for sessions it abandoned.
constexpr auto kAbandonGrace = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;
}  // namespace

ObexClient::~ObexClient() {
    Close();
    const auto deadline = Clock::now() + kAbandonGrace;
    auto waiting = [this] {
        return std::any_of(abandoned_.begin(), abandoned_.end(),
                           [](const auto& p) { return !p->finished; });
    };
    while (bus_ && waiting() && Clock::now() < deadline) {
        if (!bus_->Process(kStepUs)) break;
        Settle();
    }
    Settle();
}

bool ObexClient::EnsureBus() {
    if (!bus_) bus_ = Bus::Open(Bus::Kind::Session);
    return bus_ != nullptr;
}

void ObexClient::Settle() {
    if (!bus_) return;
    bus_->Process(0);
    for (const std::string& path : std::exchange(orphans_, {}))
        bus_->Call(kObex, "/org/bluez/obex", kClient, "RemoveSession", [&path](sd_bus_message* m) {
            return sd_bus_message_append(m, "o", path.c_str());
        });
    std::erase_if(abandoned_, [](const auto& p) { return p->finished; });
}

LONG ObexClient::Open(const std::string& address, const char* target, Progress& progress) {
    Close();
    if (!EnsureBus()) return result::kConnectionFailed;
    Settle();
    struct Answer {
        bool arrived = false;
        Reply reply;
    };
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
            // The session may still come: remove it then.
            pending->done = [this](Reply reply) {
                if (reply && !reply.args.items.empty())
                    orphans_.push_back(reply.args.items[0].Str());
            };
            abandoned_.push_back(std::move(pending));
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
    Settle();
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
    Settle();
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
    Clock::time_point cancelDeadline{};
    for (;;) {
        const bool alive = bus_->Process(kStepUs);
        Seen& s = entry(path);
        if (s.size > 0)
            progress.SetPercent(100.0 * static_cast<double>(std::min(s.transferred, s.size)) /
                                static_cast<double>(s.size));
        if (s.status == "complete" && !cancelSent) {
            progress.SetPercent(100);
            return outcome;
        }
        if (s.status == "error" || s.status == "complete" || !alive) break;
        if (progress.Cancelled() && !cancelSent) {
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

#include "tessaro/bluetooth/Bus.h"

#include <cerrno>

namespace tessaro::bt {
namespace {
constexpr uint64_t kDefaultTimeoutUs = 25'000'000;

// Holds one message reference and drops it on every return path. Unreferencing null does nothing,
// so it may stay unfilled. Do not copy it: both copies would drop the same reference.
struct MessageRef {
    sd_bus_message* m = nullptr;
    ~MessageRef() { sd_bus_message_unref(m); }
};
struct ErrorRef {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~ErrorRef() { sd_bus_error_free(&e); }
};

// Takes sd-bus's negative errno, so -110 becomes "error 110". The name is always filled in because
// an empty one means no error.
BusError FromErrno(int r) {
    return {"org.freedesktop.DBus.Error.Failed", "error " + std::to_string(-r)};
}

// Prefers the error the bus sent, with its own name, since callers tell failures apart by it; the
// errno serves only when none is set.
BusError ErrorOf(const sd_bus_error* e, int r) {
    if (e && sd_bus_error_is_set(e)) return {e->name, e->message ? e->message : ""};
    return FromErrno(r);
}

Reply ReplyOf(sd_bus_message* reply) {
    Reply result;
    if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
        result.error = ErrorOf(e, -EIO);
        return result;
    }
    result.args = Decode(reply);
    return result;
}

// Declared ahead because DecodeItems and DecodeOne call each other, one level of recursion for
// each nested container.
Value DecodeOne(sd_bus_message* m, char type, const char* contents);

// Reads the values of the container (or message) the reader stands in.
void DecodeItems(sd_bus_message* m, std::vector<Value>& out) {
    for (;;) {
        char type = 0;
        const char* contents = nullptr;
        // Zero means the end of the current container, negative an unreadable message; either way
        // the values read so far are kept.
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return;
        out.push_back(DecodeOne(m, type, contents));
    }
}

// Gives dictionary keys one text form, so the UInt key 76 becomes "76". Kinds not listed, such as
// Bool and Double, become an empty key.
std::string KeyText(const Value& key) {
    switch (key.kind) {
        case Value::Kind::String:
            return key.s;
        case Value::Kind::Int:
            return std::to_string(key.i);
        case Value::Kind::UInt:
            return std::to_string(key.u);
        default:
            return {};
    }
}

Value DecodeOne(sd_bus_message* m, char type, const char* contents) {
    Value v;
    switch (type) {
        case SD_BUS_TYPE_BOOLEAN: {
            int x = 0;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::Bool;
            v.b = x != 0;
            return v;
        }
        case SD_BUS_TYPE_BYTE: {
            uint8_t x = 0;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::UInt;
            v.u = x;
            return v;
        }
        case SD_BUS_TYPE_UINT16: {
            uint16_t x = 0;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::UInt;
            v.u = x;
            return v;
        }
        case SD_BUS_TYPE_UINT32: {
            uint32_t x = 0;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::UInt;
            v.u = x;
            return v;
        }
        case SD_BUS_TYPE_UINT64: {
            uint64_t x = 0;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::UInt;
            v.u = x;
            return v;
        }
        case SD_BUS_TYPE_INT16: {
            int16_t x = 0;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::Int;
            v.i = x;
            return v;
        }
        case SD_BUS_TYPE_INT32: {
            int32_t x = 0;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::Int;
            v.i = x;
            return v;
        }
        case SD_BUS_TYPE_INT64: {
            int64_t x = 0;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::Int;
            v.i = x;
            return v;
        }
        case SD_BUS_TYPE_DOUBLE: {
            sd_bus_message_read_basic(m, type, &v.d);
            v.kind = Value::Kind::Double;
            return v;
        }
        case SD_BUS_TYPE_STRING:
        case SD_BUS_TYPE_OBJECT_PATH:
        case SD_BUS_TYPE_SIGNATURE: {
            const char* x = nullptr;
            sd_bus_message_read_basic(m, type, &x);
            v.kind = Value::Kind::String;
            v.s = x ? x : "";
            return v;
        }
        case SD_BUS_TYPE_UNIX_FD: {
            int fd = -1;
            // Read only to move past it: the descriptor still belongs to the message, and the
            // value stays None.
            sd_bus_message_read_basic(m, type, &fd);
            return v;
        }
        case SD_BUS_TYPE_VARIANT: {
            if (sd_bus_message_enter_container(m, type, contents) <= 0) return v;
            char inner = 0;
            const char* innerContents = nullptr;
            if (sd_bus_message_peek_type(m, &inner, &innerContents) > 0)
                v = DecodeOne(m, inner, innerContents);
            sd_bus_message_exit_container(m);
            return v;
        }
        case SD_BUS_TYPE_ARRAY: {
            if (sd_bus_message_enter_container(m, type, contents) <= 0) return v;
            // The kind comes from the signature, not from the elements, so an empty a{sv} is still
            // a Dict.
            const bool dict = contents && contents[0] == SD_BUS_TYPE_DICT_ENTRY_BEGIN;
            v.kind = dict ? Value::Kind::Dict : Value::Kind::Array;
            std::vector<Value> items;
            DecodeItems(m, items);
            sd_bus_message_exit_container(m);
            if (!dict) {
                v.items = std::move(items);
                return v;
            }
            // Each dictionary entry was decoded as a two-item Array, key then value; here the
            // pairs are folded into entries in message order.
            for (Value& entry : items)
                if (entry.items.size() == 2)
                    v.entries.emplace_back(KeyText(entry.items[0]), std::move(entry.items[1]));
            return v;
        }
        case SD_BUS_TYPE_STRUCT:
        case SD_BUS_TYPE_DICT_ENTRY: {
            if (sd_bus_message_enter_container(m, type, contents) <= 0) return v;
            v.kind = Value::Kind::Array;
            DecodeItems(m, v.items);
            sd_bus_message_exit_container(m);
            return v;
        }
        default:
            sd_bus_message_skip(m, nullptr);
            return v;
    }
}

int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<Bus::Pending*>(userdata);
    // Set before the callback runs, so that code called from it already sees the call as finished.
    pending->finished = true;
    if (pending->done) pending->done(ReplyOf(reply));
    return 1;
}

int OnSignalMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const char* path = sd_bus_message_get_path(message);
    (*static_cast<Bus::Handler*>(userdata))(path ? path : "", Decode(message));
    return 0;  // others may want it too
}
}  // namespace

// A linear search: with duplicate keys the first one wins. The pointer is into this value and
// lasts only as long as its entries are unchanged.
const Value* Value::Find(std::string_view key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return &v;
    return nullptr;
}

const Value& Value::operator[](std::string_view key) const {
    // One shared empty value stands in for a missing key, so lookups can be chained and the
    // accessors return their defaults: empty text, 0 or false.
    static const Value kNone;
    const Value* v = Find(key);
    return v ? *v : kNone;
}

uint64_t Value::UInt() const {
    if (kind == Kind::UInt) return u;
    // Signed values are accepted too, but a negative one gives 0 instead of wrapping to a huge
    // number.
    if (kind == Kind::Int && i > 0) return static_cast<uint64_t>(i);
    return 0;
}

std::vector<std::string> Value::Strings() const {
    std::vector<std::string> out;
    for (const Value& item : items)
        if (item.kind == Kind::String) out.push_back(item.s);
    return out;
}

Value Decode(sd_bus_message* message) {
    Value v;
    v.kind = Value::Kind::Array;
    DecodeItems(message, v.items);
    return v;
}

std::unique_ptr<Bus> Bus::Open(Kind kind) {
    sd_bus* bus = nullptr;
    const int r = kind == Kind::System ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (r < 0 || bus == nullptr) return nullptr;
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<Bus>(new Bus(bus));
}

std::unique_ptr<Bus> Bus::OpenAt(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    return std::unique_ptr<Bus>(new Bus(bus));
}

Bus::~Bus() {
    // Sends what is still queued before the connection closes.
    sd_bus_flush_close_unref(bus_);
}

namespace {
// An empty append makes a call without arguments. The message may be set even when appending
// fails, so callers hold it in a MessageRef before checking the result.
int NewCall(sd_bus* bus, sd_bus_message** m, const char* destination, const std::string& path,
            const char* interface, const char* method, const Append& append) {
    int r = sd_bus_message_new_method_call(bus, m, destination, path.c_str(), interface, method);
    if (r >= 0 && append) r = append(*m);
    return r;
}
}  // namespace

Reply Bus::Call(const char* destination, const std::string& path, const char* interface,
                const char* method, const Append& append, uint64_t timeoutUs) {
    Reply result;
    MessageRef call;
    int r = NewCall(bus_, &call.m, destination, path, interface, method, append);
    if (r < 0) {
        result.error = FromErrno(r);
        return result;
    }
    ErrorRef error;
    MessageRef reply;
    // Blocks until the reply, an error or the timeout. Signals arriving meanwhile are queued, and
    // their handlers run at a later Process.
    r = sd_bus_call(bus_, call.m, timeoutUs ? timeoutUs : kDefaultTimeoutUs, &error.e, &reply.m);
    if (r < 0) {
        result.error = ErrorOf(&error.e, r);
        return result;
    }
    result.args = Decode(reply.m);
    return result;
}

Bus::Pending::~Pending() {
    // Releasing the slot cancels a call still waiting, so OnReply cannot run with a pointer to a
    // destroyed Pending.
    sd_bus_slot_unref(slot);
}

std::shared_ptr<Bus::Pending> Bus::CallAsync(const char* destination, const std::string& path,
                                             const char* interface, const char* method,
                                             const Append& append, Done done) {
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    MessageRef call;
    int r = NewCall(bus_, &call.m, destination, path, interface, method, append);
    // sd-bus gets only a raw pointer and shares no ownership, so the caller must keep the returned
    // handle until the reply comes.
    if (r >= 0)
        r = sd_bus_call_async(bus_, &pending->slot, call.m, OnReply, pending.get(),
                              kDefaultTimeoutUs);
    if (r < 0) {
        // If the call cannot be sent, done runs right here, before the caller has the handle;
        // whatever it uses must be ready beforehand.
        pending->finished = true;
        Reply failed;
        failed.error = FromErrno(r);
        if (pending->done) pending->done(std::move(failed));
    }
    return pending;
}

Bus::Match::~Match() {
    // Runs before the members are destroyed, so the subscription ends while the handler still
    // exists.
    sd_bus_slot_unref(slot_);
}

std::unique_ptr<Bus::Match> Bus::OnSignal(const char* sender, const char* interface,
                                          const char* member, Handler handler) {
    // Kept on the heap so that the address given to sd-bus stays the same when ownership moves
    // into the Match.
    auto owned = std::make_unique<Handler>(std::move(handler));
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus_, &slot, sender, nullptr, interface, member, OnSignalMessage,
                            owned.get()) < 0)
        return nullptr;
    return std::make_unique<Match>(slot, std::move(owned));
}

bool Bus::Process(uint64_t timeoutUs) {
    for (;;) {
        // A positive result means something was handled and more may be queued, so the queue is
        // emptied before waiting.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return false;
        if (r == 0) break;
    }
    if (timeoutUs == 0) return true;
    // Running out of time returns 0 and still counts as true. What arrives during this wait is
    // dispatched by the next Process, so callers loop.
    return sd_bus_wait(bus_, timeoutUs) >= 0;
}

bool Bus::HasOwner(const char* name) {
    const Reply reply = Call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        [name](sd_bus_message* m) { return sd_bus_message_append(m, "s", name); });
    // A failed call also gives false, the same as a name without an owner.
    return reply && !reply.args.items.empty() && reply.args.items[0].Bool();
}
}  // namespace tessaro::bt

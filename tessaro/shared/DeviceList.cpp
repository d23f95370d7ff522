#include "tessaro/shared/DeviceList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tessaro/Codes.h"

namespace tessaro {
namespace {
using nlohmann::json;

// Checks the fields of one JSON object. The reading methods return false on a wrong value, so
// calls can be chained with &&, and leave `out` alone when an optional field is absent, so the
// defaults in DeviceSpec and DeviceList stand. The object is held by reference and must outlive
// the reader.
class EntryReader {
  public:
    EntryReader(const json& entry, std::string where) : entry_(entry), where_(std::move(where)) {}

    bool Text(const char* field, std::string& out, bool required = false) {
        const auto it = entry_.find(field);
        if (it == entry_.end()) return !required || Fail(field, "is missing");
        if (!it->is_string()) return Fail(field, "must be text");
        out = it->get<std::string>();
        return true;
    }

    // The caller's range must fit Int, since the cast at the end relies on it. A number written as
    // 3.0 is a float to the parser and is refused.
    template <typename Int>
    bool Number(const char* field, Int& out, bool required = false, int64_t min = 0,
                int64_t max = std::numeric_limits<int32_t>::max()) {
        const auto it = entry_.find(field);
        if (it == entry_.end()) return !required || Fail(field, "is missing");
        if (!it->is_number_integer()) return Fail(field, "must be a whole number");
        const int64_t value = it->get<int64_t>();
        // An unsigned value beyond int64_t turns negative in the conversion above, so the original
        // is compared with max as well.
        const bool tooLarge =
            it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(max);
        if (tooLarge || value < min || value > max)
            return Fail(field,
                        "must be from " + std::to_string(min) + " to " + std::to_string(max));
        out = static_cast<Int>(value);
        return true;
    }

    bool Faults(std::map<std::string, LONG>& out) {
        const auto it = entry_.find("faults");
        if (it == entry_.end()) return true;
        if (!it->is_object()) return Fail("faults", "must map operation names to result codes");
        for (const auto& [operation, code] : it->items()) {
            // A huge unsigned value needs its own test: 18446744073709551615 reads as -1 through
            // int64_t and would pass the two range checks before it. Negative codes are accepted.
            if (!code.is_number_integer() || code.get<int64_t>() < INT32_MIN ||
                code.get<int64_t>() > INT32_MAX ||
                (code.is_number_unsigned() && code.get<uint64_t>() > INT32_MAX))
                return Fail("faults",
                            "value of \"" + operation + "\" must be a 32-bit whole number");
            out[operation] = static_cast<LONG>(code.get<int64_t>());
        }
        return true;
    }

    const std::string& error() const { return error_; }

  private:
    // Later errors are ignored, so a reader yields at most one line however many fields are wrong.
    bool Fail(const char* field, const std::string& why) {
        if (error_.empty()) error_ = where_ + ": field \"" + field + "\" " + why;
        return false;
    }
    const json& entry_;
    std::string where_;
    std::string error_;
};

// Relative to the list file, and confined to no particular place: the list
// is the tester's own configuration.
std::filesystem::path Resolve(const std::filesystem::path& list, const std::string& folder) {
    // With the list at /etc/lab/list.json, "phones/a" becomes /etc/lab/phones/a. Whether the
    // folder exists is not checked here.
    const std::filesystem::path p(folder);
    return p.is_absolute() ? p : list.parent_path() / p;
}

// Where the parser stands, so that a list it cannot read (a number too large
// for a double, a broken string) is reported by entry and field like any
// other bad list.
class ParsePlace {
  public:
    // Depth counts the containers already open: 1 for the document's keys, 2 for the elements of
    // "devices", 3 for an entry's keys. In {"devices":[{},{"model":1e999}]} the two objects take
    // entry_ to 0 and 1 and the key sets field_, all before the number fails, so Describe gives
    // device 1, field "model". Deeper keys, such as those inside "faults", leave field_ as it is.
    bool Follow(int depth, json::parse_event_t event, const json& parsed) {
        using Event = json::parse_event_t;
        if (depth == 1 && event == Event::key) {
            top_ = parsed.get<std::string>();
            entry_ = -1;
            field_.clear();
        } else if (depth == 2 && top_ == "devices" &&
                   (event == Event::object_start || event == Event::array_start ||
                    event == Event::value)) {
            // Plain values count as well as objects, so the number agrees with the index
            // ReadDeviceList puts in its own errors.
            ++entry_;
            field_.clear();
        } else if (depth == 3 && event == Event::key && entry_ >= 0) {
            field_ = parsed.get<std::string>();
        }
        // False would make the parser discard the value.
        return true;
    }
    std::string Describe() const {
        if (top_.empty()) return "";
        if (top_ != "devices" || entry_ < 0) return ", at field \"" + top_ + "\"";
        std::string place = ", at device " + std::to_string(entry_);
        if (!field_.empty()) place += ", field \"" + field_ + "\"";
        return place;
    }

  private:
    std::string top_;
    int entry_ = -1;
    std::string field_;
};

// Far more than any list of devices needs; a bigger file is a mistake.
constexpr std::streamsize kMaxListBytes = 16 << 20;
}  // namespace

DeviceList ReadDeviceList(const std::filesystem::path& file) {
    DeviceList list;
    const std::string name = "device list " + file.string();
    // Opened without waiting and taken only as a regular file: a FIFO would
    // hold detection until someone wrote to it.
    fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        list.errors.push_back(name + ": cannot be read");
        return list;
    }
    if (!S_ISREG(st.st_mode)) {
        list.errors.push_back(name + ": cannot be read: it is not a regular file");
        return list;
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            list.errors.push_back(name + ": cannot be read");
            return list;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > static_cast<size_t>(kMaxListBytes)) break;
    }
    if (text.size() > static_cast<size_t>(kMaxListBytes)) {
        list.errors.push_back(name + ": is larger than " + std::to_string(kMaxListBytes) +
                              " bytes");
        return list;
    }
    json document;
    ParsePlace place;
    try {
        document = json::parse(text, [&place](int depth, json::parse_event_t event, json& parsed) {
            return place.Follow(depth, event, parsed);
        });
    } catch (const json::exception& e) {
        list.errors.push_back(name + ": does not parse" + place.Describe() + ": " + e.what());
        return list;
    }
    if (!document.is_object() || !document.contains("devices") || !document["devices"].is_array()) {
        list.errors.push_back(name + ": needs an array \"devices\"");
        return list;
    }
    EntryReader top(document, "device list");
    top.Number("bluetooth_search_ms", list.bluetoothSearchMs, false, 0, 600000);
    top.Number("infrared_search_ms", list.infraredSearchMs, false, 0, 600000);
    if (!top.error().empty()) list.errors.push_back(top.error());

    int index = 0;
    for (const json& entry : document["devices"]) {
        const std::string where = "device " + std::to_string(index++);
        if (!entry.is_object()) {
            list.errors.push_back(where + ": must be an object");
            continue;
        }
        DeviceSpec spec;
        std::string label = where;
        if (entry.contains("name") && entry["name"].is_string())
            label += " (" + entry["name"].get<std::string>() + ")";
        EntryReader r(entry, label);
        std::string folder;
        int64_t bytesPerSecond = 0;
        LONG services = -1;
        const bool ok =
            r.Text("name", spec.identity.name, true) &&
            r.Number("connection", spec.identity.connection, true, 0, 255) &&
            r.Number("category", spec.identity.category, true, 0, 255) &&
            r.Text("folder", folder, true) && r.Number("model", spec.identity.model) &&
            r.Number("services", services, false, 0, 255) &&
            r.Text("manufacturer", spec.identity.manufacturer) &&
            r.Text("serial", spec.identity.serial) && r.Text("firmware", spec.identity.firmware) &&
            r.Text("memory", spec.memory) && r.Text("inbox", spec.inbox) &&
            r.Number("bytes_per_second", bytesPerSecond, false, 0,
                     std::numeric_limits<int64_t>::max()) &&
            r.Number("latency_ms", spec.link.latencyMs, false, 0, 600000) && r.Faults(spec.faults);
        if (!ok) {
            list.errors.push_back(r.error());
            continue;
        }
        spec.link.bytesPerSecond = static_cast<uint64_t>(bytesPerSecond);
        spec.modelGiven = entry.contains("model");
        // Unless the list says otherwise: wireless phones push objects and
        // browse folders; a device on a cable browses folders.
        spec.identity.services = static_cast<SHORT>(
            services >= 0 ? services
                          : (connection::IsWireless(spec.identity.connection)
                                 ? services::kObjectPush | services::kFileTransfer
                                 : services::kFileTransfer));
        spec.folder = Resolve(file, folder);
        list.devices.push_back(std::move(spec));
    }
    return list;
}
}  // namespace tessaro

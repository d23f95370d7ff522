#include "tessaro/shared/DeviceList.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tessaro/Codes.h"

namespace tessaro {
namespace {
using nlohmann::json;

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

    template <typename Int>
    bool Number(const char* field, Int& out, bool required = false, int64_t min = 0,
                int64_t max = std::numeric_limits<int32_t>::max()) {
        const auto it = entry_.find(field);
        if (it == entry_.end()) return !required || Fail(field, "is missing");
        if (!it->is_number_integer()) return Fail(field, "must be a whole number");
        const int64_t value = it->get<int64_t>();
        if (value < min || value > max)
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
            if (!code.is_number_integer())
                return Fail("faults", "value of \"" + operation + "\" must be a whole number");
            out[operation] = code.get<LONG>();
        }
        return true;
    }

    const std::string& error() const { return error_; }

  private:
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
    const std::filesystem::path p(folder);
    return p.is_absolute() ? p : list.parent_path() / p;
}
}  // namespace

DeviceList ReadDeviceList(const std::filesystem::path& file) {
    DeviceList list;
    std::ifstream in(file);
    if (!in) {
        list.errors.push_back("device list " + file.string() + ": cannot be read");
        return list;
    }
    json document;
    try {
        document = json::parse(in);
    } catch (const json::parse_error& e) {
        list.errors.push_back("device list " + file.string() + ": does not parse: " + e.what());
        return list;
    }
    if (!document.is_object() || !document.contains("devices") || !document["devices"].is_array()) {
        list.errors.push_back("device list " + file.string() + ": needs an array \"devices\"");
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

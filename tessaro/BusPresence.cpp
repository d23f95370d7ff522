#include "tessaro/BusPresence.h"

#include <errno.h>
#include <sys/stat.h>

#include <optional>
#include <string_view>

namespace tessaro {
namespace {
// sd-bus's own default when DBUS_SYSTEM_BUS_ADDRESS is not set.
constexpr const char* kDefaultSystemBus = "unix:path=/run/dbus/system_bus_socket";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A value of an address, its %XX escapes decoded; none when malformed.
std::optional<std::string> Unescaped(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = HexDigit(value[i + 1]), low = HexDigit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

// The socket path of a "unix:path=..." transport; none for any other.
std::optional<std::string> UnixPath(std::string_view transport) {
    constexpr std::string_view kUnix = "unix:";
    if (!transport.starts_with(kUnix)) return std::nullopt;
    std::string_view pairs = transport.substr(kUnix.size());
    while (!pairs.empty()) {
        const size_t comma = pairs.find(',');
        const std::string_view pair = pairs.substr(0, comma);
        if (pair.starts_with("path=")) return Unescaped(pair.substr(5));
        pairs = comma == std::string_view::npos ? std::string_view{} : pairs.substr(comma + 1);
    }
    return std::nullopt;
}

// Whether nothing at all is at `path`: a socket, a file that is none, a
// path not allowed to be looked at all may still be someone's bus.
bool NothingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}
}  // namespace

bool BusMayAnswer(const std::string& address) {
    std::string_view rest = address;
    if (rest.empty()) return true;
    while (true) {
        const size_t semicolon = rest.find(';');
        const std::string_view transport = rest.substr(0, semicolon);
        if (!transport.empty()) {
            const auto path = UnixPath(transport);
            if (!path || path->empty() || !NothingAt(*path)) return true;
        }
        if (semicolon == std::string_view::npos) return false;
        rest = rest.substr(semicolon + 1);
    }
}

bool SystemBusMayAnswer(const Environment& env) {
    return BusMayAnswer(env.systemBus.empty() ? kDefaultSystemBus : env.systemBus);
}
}  // namespace tessaro

/*
 * Turns the process's environment variables into one Environment value and derives the state
 * folder from it. FromProcess writes a field only when its variable is set and not empty, so the
 * defaults in the struct stand otherwise. Nothing on disk is touched until StateFolder is called.
 */
#include "tessaro/Environment.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace tessaro {
namespace {
// A variable's value, when it is set and not empty.
const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::optional<int> Milliseconds(const char* text) {
    if (text == nullptr) return std::nullopt;
    int ms = 0;
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), ms);
    // Parsing stops at the first character that is no digit, so the end must be the terminating
    // zero: "1500" gives 1500, while "1500ms", "-5" and a number too big for int give nothing,
    // just as an unset variable does.
    if (ec != std::errc() || *end != '\0' || ms < 0) return std::nullopt;
    return ms;
}
}  // namespace

Environment Environment::FromProcess() {
    Environment env;
    if (const char* list = Variable("TESSARO_DEVICES")) env.deviceList = list;
    if (const char* state = Variable("XDG_STATE_HOME"))
        env.stateBase = state;
    else if (const char* home = Variable("HOME"))
        env.stateBase = std::filesystem::path(home) / ".local" / "state";
    if (const char* table = Variable("TESSARO_MOUNTINFO")) env.mountTable = table;
    if (const char* sysfs = Variable("TESSARO_SYSFS")) env.sysfs = sysfs;
    if (const char* bus = Variable("DBUS_SYSTEM_BUS_ADDRESS")) env.systemBus = bus;
    if (const char* bus = Variable("DBUS_SESSION_BUS_ADDRESS")) env.sessionBus = bus;
    if (const char* runtime = Variable("XDG_RUNTIME_DIR"))
        env.stagingRoot = runtime;
    else if (const char* tmp = Variable("TMPDIR"))
        env.stagingRoot = tmp;
    env.bluetoothSearchMs = Milliseconds(Variable("TESSARO_BLUETOOTH_SEARCH_MS"));
    return env;
}

std::filesystem::path Environment::StateFolder() const {
    std::error_code ec;
    const auto base = stateBase.empty() ? std::filesystem::temp_directory_path(ec) : stateBase;
    const auto folder = base / "tessaro";
    std::filesystem::create_directories(folder, ec);
    // The mode is replaced on each call, so a folder that existed with wider permissions is
    // narrowed too. Errors do not throw, and the path is returned either way.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    return folder;
}
}  // namespace tessaro

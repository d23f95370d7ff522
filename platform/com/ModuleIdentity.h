#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/com/Export.h"

// Which build a loaded library is: enough for a tester to tell two builds of
// one component apart, as a module's version resource does on Windows.
namespace com {
struct ModuleIdentity {
    std::filesystem::path path;  // the file it was loaded from
    std::optional<std::uintmax_t> size;
    std::optional<std::chrono::system_clock::time_point> modified;
    // The GNU build-id note of the image in memory, in hex; empty when the
    // library was linked without one.
    std::string buildId;
};

// The library (or program) whose image holds `address`; nothing when no
// loaded object does.
COM_API std::optional<ModuleIdentity> IdentifyModuleAt(const void* address);
}  // namespace com

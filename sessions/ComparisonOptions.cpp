/*
 * Turns the command line's texts for comparing two builds into a ComparisonRequest, or into the
 * reason for refusing them. CheckComparison looks at which option names were given, FillComparison
 * parses the values and looks for the files, and CheckComparisonBuilds loads both libraries once.
 * An empty string means acceptance in all three. FillComparison reads component, baseline and
 * junit from the request, so those must be set before the call, and a refusal can leave the
 * request partly filled.
 */
#include "sessions/ComparisonOptions.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace sessions {
namespace {
namespace fs = std::filesystem;

constexpr int kMostRounds = 100;

// What only a comparison takes, and what a comparison cannot take.
constexpr const char* kComparisonOnly[] = {"--rounds", "--slower", "--reset"};
constexpr const char* kNotInComparison[] = {"--fail-fast", "--show", "--update", "--step-report"};

bool Given(const std::vector<std::string>& given, const char* name) {
    return std::find(given.begin(), given.end(), name) != given.end();
}

// The error_code form makes a path that cannot be examined count as missing instead of throwing. A
// folder is refused too.
std::string CheckLibrary(const std::string& library, const char* role) {
    std::error_code ec;
    if (!fs::is_regular_file(library, ec))
        return std::string("the ") + role + " component " + library + " is not there";
    return {};
}

// Loaded and let go here, as each run will load it.
std::string CheckLoadable(const std::string& library, const char* role) {
    const std::string name = std::string("the ") + role + " component " + library;
    std::error_code ec;
    // dlopen searches the system's library folders for a name without a slash, so a plain
    // libnew.so in the current folder needs its absolute path. RTLD_NOW makes an unresolved
    // function fail here and not at its first call.
    const fs::path absolute = fs::absolute(library, ec);
    const std::unique_ptr<void, int (*)(void*)> loaded(
        ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL), &::dlclose);
    if (!loaded) {
        // Read before any other dl call, because dlerror tells of the latest failure and then
        // clears it.
        const char* why = ::dlerror();
        return name + " cannot be loaded: " + (why ? why : "unknown reason");
    }
    if (::dlsym(loaded.get(), "DllGetClassObject") == nullptr)
        return name + " is not a component: it has no DllGetClassObject";
    return {};
}

// The kernel's link names the running program whatever argv[0] or the working directory says.
// Empty when the link cannot be read.
std::string OwnProgram() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}
}  // namespace

std::string CheckComparison(const std::vector<std::string>& given) {
    const bool comparing = Given(given, "--baseline");
    if (!comparing) {
        for (const char* name : kComparisonOnly)
            if (Given(given, name)) return std::string(name) + " needs --baseline OLD";
        return {};
    }
    if (!Given(given, "--component"))
        return "--baseline needs --component NEW: the build compared with it";
    for (const char* name : kNotInComparison)
        if (Given(given, name)) return std::string(name) + " does not go with --baseline";
    return {};
}

std::string FillComparison(ComparisonRequest& request, const std::string& devices,
                           const std::string& rounds, const std::string& slower) {
    if (!rounds.empty()) {
        int n = 0;
        const auto [end, error] = std::from_chars(rounds.data(), rounds.data() + rounds.size(), n);
        // from_chars stops at the first character it cannot use: "5x" yields 5, and is refused
        // because end falls short of the text. A number too large for int sets error.
        if (error != std::errc() || end != rounds.data() + rounds.size() || n < 1 ||
            n > kMostRounds)
            return "--rounds needs a whole number from 1 to " + std::to_string(kMostRounds) +
                   ", not " + rounds;
        request.rounds = n;
    }
    if (!slower.empty()) {
        char* end = nullptr;
        const double r = std::strtod(slower.c_str(), &end);
        // strtod also reads "inf" and "nan", which isfinite turns away. An empty text never gets
        // here and leaves the request's ratio as it was.
        if (end != slower.c_str() + slower.size() || !std::isfinite(r) || r < 1)
            return "--slower needs a ratio of 1 or more (1.5 is NEW taking half as long again "
                   "as OLD), not " +
                   slower;
        request.slower = r;
    }
    if (auto why = CheckLibrary(request.component, "NEW"); !why.empty()) return why;
    if (auto why = CheckLibrary(request.baseline, "OLD"); !why.empty()) return why;
    // The device list given as an argument wins over the environment variable. With neither,
    // request.deviceList keeps what the caller put there.
    std::string list = devices;
    if (list.empty())
        if (const char* set = std::getenv("TESSARO_DEVICES"); set && *set) list = set;
    if (!list.empty()) {
        std::error_code ec;
        if (!fs::is_regular_file(list, ec)) return "the device list " + list + " is not there";
        request.deviceList = list;
    }
    if (!request.junit.empty()) {
        std::error_code ec;
        // Made absolute first, since a bare report.xml has an empty parent path, while its
        // absolute form has the current folder.
        const fs::path folder = fs::absolute(request.junit, ec).parent_path();
        if (!fs::is_directory(folder, ec))
            return "the report's folder " + folder.string() + " is not there";
    }
    request.program = OwnProgram();
    if (request.program.empty()) return "cannot find this program's own path to run the builds";
    return {};
}

std::string CheckComparisonBuilds(const ComparisonRequest& request) {
    if (auto why = CheckLoadable(request.component, "NEW"); !why.empty()) return why;
    return CheckLoadable(request.baseline, "OLD");
}
}  // namespace sessions

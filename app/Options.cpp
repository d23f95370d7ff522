// Every option of `quillon`, in one place: the parser, --help and the
// manual page's test all read this table.
#include "app/CommandLine.h"

namespace cmdline {
namespace {
constexpr Option kOptions[] = {
    {"--help", "", "show this help and exit"},
    {"--version", "", "show the version and exit"},
    {"--record", "FILE", "open the window and record the session in FILE"},
    {"--replay", "FILE", "replay the session in FILE without a screen"},
    {"--component", "LIBRARY", "use this build of the component (record, replay)"},
    {"--devices", "LIST", "use this list of simulated devices (record, replay)"},
    {"--set", "NAME=VALUE", "give a variable of local paths a value (record, replay)"},
    {"--junit", "REPORT", "write the replay's outcome as JUnit XML to REPORT"},
    {"--fail-fast", "", "end the replay at the first step that fails"},
    {"--show", "", "replay in the real window, to watch"},
    {"--trace", "FILE", "write every call on the component to FILE (- for standard error)"},
};

// Options that mean something only to a recording or a replay.
constexpr std::string_view kSessionOptions[] = {"--component", "--devices", "--set",
                                                "--junit",     "--fail-fast", "--show"};
}  // namespace

std::span<const Option> QuillonOptions() {
    return kOptions;
}

std::optional<std::string> SessionOptionWithoutSession(const CommandLine& line) {
    if (line.Has("--record") || line.Has("--replay")) return std::nullopt;
    for (const std::string_view name : kSessionOptions)
        if (line.Has(name)) return std::string(name);
    return std::nullopt;
}
}  // namespace cmdline

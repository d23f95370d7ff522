// Every option of `quillon`, in one place: the parser, --help and the
// manual page's test all read this table.
#include "app/CommandLine.h"

namespace cmdline {
namespace {
// Fields in order: name, argument, help, short name. An empty argument makes Parse treat the
// option as a flag and refuse "--show=1". The defaults in brackets, such as (0.5), are only words
// for the reader; this table sets no value. An option that needs a recording or replay also goes
// into kSessionOptions, or MisplacedSessionOption lets it through anywhere, as it does --trace.
constexpr Option kOptions[] = {
    {"--help", "", "show this help and exit", "-h"},
    {"--version", "", "show the version and exit", "-V"},
    {"--record", "FILE", "open the window and record the session in FILE"},
    {"--replay", "FILE", "replay the session in FILE without a screen"},
    {"--component", "LIBRARY", "use this build of the component (record, replay)"},
    {"--devices", "LIST", "use this list of simulated devices (record, replay)"},
    {"--set", "NAME=VALUE", "give a variable of local paths a value (record, replay)"},
    {"--junit", "REPORT", "write the replay's outcome as JUnit XML to REPORT"},
    {"--fail-fast", "", "end the replay at the first step that fails"},
    {"--show", "", "replay in the real window, to watch"},
    {"--pace", "SECONDS", "with --show, wait this long before each step's action (0.5)"},
    {"--baseline", "LIBRARY", "compare the --component build with this one"},
    {"--rounds", "N", "run each build N times and compare the medians (1)"},
    {"--slower", "R", "NEW is slower above R times OLD and 50 ms more (1.5)"},
    {"--reset", "COMMAND", "run this shell command before each compared run"},
    {"--update", "FILE", "write the session anew with what the replay showed"},
    {"--step-report", "FILE", "write each step's outcome and time as JSON Lines"},
    {"--trace", "FILE", "write every call on the component to FILE (- for standard error)"},
};

// Options that mean something only to a recording or a replay.
constexpr SessionOption kSessionOptions[] = {
    {"--component", SessionUse::RecordOrReplay}, {"--devices", SessionUse::RecordOrReplay},
    {"--set", SessionUse::RecordOrReplay},       {"--junit", SessionUse::ReplayOnly},
    {"--fail-fast", SessionUse::ReplayOnly},     {"--show", SessionUse::ReplayOnly},
    {"--pace", SessionUse::ReplayOnly},          {"--baseline", SessionUse::ReplayOnly},
    {"--rounds", SessionUse::ReplayOnly},        {"--slower", SessionUse::ReplayOnly},
    {"--reset", SessionUse::ReplayOnly},         {"--update", SessionUse::ReplayOnly},
    {"--step-report", SessionUse::ReplayOnly},
};
}  // namespace

std::span<const Option> QuillonOptions() {
    return kOptions;
}

std::span<const SessionOption> SessionOptions() {
    return kSessionOptions;
}

// Checks only how options stand to the two modes, not to one another: --rounds without --baseline
// passes here. With several mistakes, the one reported is the first in the order of
// kSessionOptions, not of the command line.
std::optional<std::string> MisplacedSessionOption(const CommandLine& line) {
    const bool record = line.Has("--record");
    const bool replay = line.Has("--replay");
    // The sum catches a repeated mode: "--replay a --replay b" counts 0 + 2 and is refused, where
    // Value would quietly take b.
    if ((record && replay) || line.Values("--record").size() + line.Values("--replay").size() > 1)
        return "give either --record or --replay, once";
    for (const SessionOption& option : kSessionOptions) {
        if (!line.Has(option.name)) continue;
        // One sentence for one mistake, whether or not a recording was asked for.
        if (option.use == SessionUse::ReplayOnly && !replay)
            return std::string(option.name) + " belongs to --replay";
        // Reached only by options that suit both modes, or when a replay is given. So "--devices
        // d.json" alone gets this sentence, while "--junit r.xml" alone was answered above.
        if (!record && !replay) return std::string(option.name) + " needs --record or --replay";
    }
    return std::nullopt;
}
}  // namespace cmdline

#pragma once
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The command line of `quillon`: its options as a table, and what a given
// line asked for. Everything a terminal is told (help, version, a wrong
// option) is answered here, before any window or display is needed.
namespace cmdline {

struct Option {
    std::string_view name;            // "--help"
    std::string_view argument;        // the value's name in the help ("FILE"); empty for a flag
    std::string_view help;            // its line in --help
    std::string_view shortName = {};  // "-h", where the option has one
};

// The options the program takes, in the order --help lists them.
std::span<const Option> QuillonOptions();

struct CommandLine {
    // Each option given, with its values in the order given (a flag has an
    // empty value for each time it was given).
    std::map<std::string, std::vector<std::string>, std::less<>> given;
    // What was wrong with the line; empty when it was understood.
    std::string error;

    bool Has(std::string_view name) const;
    // The last value given, as a later option overrides an earlier one.
    std::optional<std::string> Value(std::string_view name) const;
    std::vector<std::string> Values(std::string_view name) const;
};

// `arguments` leaves out the program's own path. Values come as "--name VALUE"
// or "--name=VALUE"; there are no positional arguments.
CommandLine Parse(std::span<const Option> options, std::span<const char* const> arguments);

std::string HelpText(std::span<const Option> options);
std::string VersionText();

// Which sessions an option of a recording or a replay belongs to.
enum class SessionUse { RecordOrReplay, ReplayOnly };
struct SessionOption {
    std::string_view name;
    SessionUse use;
};
std::span<const SessionOption> SessionOptions();

// A recording's or replay's option given where it means nothing, as the
// sentence that says so ("--junit belongs to --replay"); nothing when every
// option is in its place.
std::optional<std::string> MisplacedSessionOption(const CommandLine& line);

// Answers --help, --version and a wrong line on the terminal and gives the
// exit code; nothing when the program is to go on.
std::optional<int> AnswerOnTerminal(const CommandLine& line, std::span<const Option> options);

}  // namespace cmdline

/*
 * Turns the words of a command line into a map from option to values, and writes the help, version
 * and error texts. Parse reads the words against an option table given by the caller;
 * AnswerOnTerminal then takes the result and either prints an answer and gives an exit code, or
 * gives nothing so that the program goes on. Errors travel in the result's error field, not as
 * exceptions, so that field has to be looked at before the values are relied on.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstdio>

#ifndef QUILLON_VERSION
// Used when the build defines no version; --version then prints "quillon unknown".
#define QUILLON_VERSION "unknown"
#endif

namespace cmdline {
namespace {
// Has to stay a string literal: AnswerOnTerminal passes its data() to a %s, which needs the
// closing zero that a string_view in general does not promise.
constexpr std::string_view kCommand = "quillon";

// The pointer leads into the caller's table and is good only as long as that table. The test for
// an empty shortName keeps an empty name from matching an option that has no short one.
const Option* Find(std::span<const Option> options, std::string_view name) {
    const auto it = std::find_if(options.begin(), options.end(), [&](const Option& option) {
        return option.name == name || (!option.shortName.empty() && option.shortName == name);
    });
    return it == options.end() ? nullptr : &*it;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}
}  // namespace

// Ask by the long name. Parse files "-h" under "--help", so Has("-h") is false even when -h was
// typed.
bool CommandLine::Has(std::string_view name) const {
    return given.find(name) != given.end();
}

std::optional<std::string> CommandLine::Value(std::string_view name) const {
    const auto it = given.find(name);
    // A flag that was given yields an empty string, not nullopt. The list itself is empty when
    // Parse had made the entry and then failed for want of a value.
    if (it == given.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> CommandLine::Values(std::string_view name) const {
    const auto it = given.find(name);
    return it == given.end() ? std::vector<std::string>{} : it->second;
}

// Stops at the first error and returns what it had read so far, with error set.
CommandLine Parse(std::span<const Option> options, std::span<const char* const> arguments) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        // A lone "-" or "--" is refused only where an option is expected. As the word after an
        // option that takes a value it never gets here, which is why "--trace -" works.
        if (!word.starts_with("-") || word == "-" || word == "--") {
            line.error = "unexpected argument " + Quoted(word);
            return line;
        }
        // Only the first '=' splits, so "--set=OUT=/tmp" gives the name "--set" and the value
        // "OUT=/tmp". Without one, find gives npos and substr takes the whole word as the name.
        const size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        const Option* option = Find(options, name);
        if (option == nullptr) {
            line.error = "unknown option " + Quoted(name);
            return line;
        }
        // A short name counts as its option's own.
        auto& values = line.given[std::string(option->name)];
        if (option->argument.empty()) {
            if (equals != std::string_view::npos) {
                line.error = "option " + Quoted(name) + " takes no value";
                return line;
            }
            // One empty value for each time the flag is given, so the size of the list counts
            // them.
            values.emplace_back();
        } else if (equals != std::string_view::npos) {
            // "--name=" is accepted and gives an empty value.
            values.emplace_back(word.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // Takes the next word whatever it looks like, a leading hyphen included, and moves i
            // past it so that the loop does not read it as an option.
            values.emplace_back(arguments[++i]);
        } else {
            line.error =
                "option " + Quoted(name) + " needs a value (" + std::string(option->argument) + ")";
            return line;
        }
    }
    return line;
}

// Goes over the table twice: the first pass builds the heads and finds the widest, the second can
// then line up the help texts.
std::string HelpText(std::span<const Option> options) {
    std::vector<std::string> heads;
    size_t width = 0;
    for (const Option& option : options) {
        std::string head(option.name);
        if (!option.argument.empty()) head += " " + std::string(option.argument);
        width = std::max(width, head.size());
        heads.push_back(std::move(head));
    }
    std::string text = "Usage: " + std::string(kCommand) + " [OPTION]...\n";
    text +=
        "Opens Quillon, the test program for the Tessaro mobile-device transfer component.\n"
        "\nOptions:\n";
    for (size_t i = 0; i < options.size(); ++i) {
        // The width is the largest head, so the subtraction cannot wrap. With a widest head of 19
        // characters ("--component LIBRARY"), "--help" with its 6 gets 19 - 6 + 2 = 15 spaces.
        text += "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ') +
                std::string(options[i].help);
        if (!options[i].shortName.empty())
            text += " (also " + std::string(options[i].shortName) + ")";
        text += "\n";
    }
    text += "\nThe manual page quillon(1) says more.\n";
    return text;
}

std::string VersionText() {
    return std::string(kCommand) + " " + QUILLON_VERSION + "\n";
}

// The order decides what wins: an error comes before --help, and --help before --version. Errors
// go to stderr with code 2, requested texts to stdout with code 0, so a script can tell them
// apart.
std::optional<int> AnswerOnTerminal(const CommandLine& line, std::span<const Option> options) {
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kCommand.data(),
                     line.error.c_str(), kCommand.data());
        return 2;
    }
    if (line.Has("--help")) {
        std::fputs(HelpText(options).c_str(), stdout);
        return 0;
    }
    if (line.Has("--version")) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    return std::nullopt;
}

}  // namespace cmdline

#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"

// The manual page quillon(1) is made from the option table that --help reads,
// so the two cannot drift apart: each option's entry starts with its --help
// line, goes on with what the manual adds, and the examples hold one command
// for each option.
namespace cmdline {

// Which command lines an option belongs to, for the synopsis: given alone,
// as the mode of a command line of its own (--record FILE), or beside such a
// mode.
// Alone: only by itself (--help); Mode: starts a front (--record); Any: with a
// plain start and beside every mode.
enum class ManualUse { Alone, Mode, RecordOrReplay, ReplayOnly, Any };

struct ManualEntry {
    std::string_view name;  // the option, as in the option table
    ManualUse use;
    bool repeatable;               // may be given more than once
    std::string_view description;  // roff, after the --help line; may be empty
    std::string_view exampleText;  // roff: what the example does
    std::string_view example;      // the command, as typed
};

std::span<const ManualEntry> QuillonManual();

// The options of `options` that have no entry in `manual`, or an entry
// without an example.
std::vector<std::string> OptionsWithoutManual(std::span<const Option> options,
                                              std::span<const ManualEntry> manual);

// The page: `page` with its lines "@SYNOPSIS@", "@OPTIONS@" and "@EXAMPLES@"
// replaced by what the tables give.
std::string ManualPage(std::string_view page, std::span<const Option> options,
                       std::span<const ManualEntry> manual);

// Text as roff shows it literally: a hyphen is \-, a backslash \e, and a
// line never starts with a control character.
std::string Roff(std::string_view text);
}  // namespace cmdline

/*
 * Tests the command line parser against a small option table, then the help text and the manual
 * page against the tables they describe. A parse yields an error text, empty on success, together
 * with the options given; Has, Value and Values read those. Tests that go on to read values assert
 * the empty error first. The manual page test opens the file named by QUILLON_MAN_PAGE, so that
 * file must be readable when the tests run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {
using cmdline::Option;
using cmdline::Parse;

// Options with values, as a program's later options have them.
constexpr Option kWithValues[] = {
    {"--help", "", "show this help and exit"},
    {"--record", "FILE", "record the session to FILE"},
    {"--set", "NAME=VALUE", "give a session variable a value"},
    {"--fail-fast", "", "stop at the first failure"},
};

// Parses with kWithValues rather than the program's own table, so both ways of giving a value are
// covered whatever options the program has.
cmdline::CommandLine ParseWords(std::vector<const char*> words) {
    return Parse(kWithValues, words);
}

TEST(CommandLine, TakesValuesInBothFormsAndKeepsEveryRepeatInOrder) {
    // Just the first equals sign after the option's name separates: --set=DIR=x=y gives --set the
    // value DIR=x=y. In the two-word form the next word is taken whole, so HOME=/h keeps its sign
    // and a b.jsonl its space.
    const auto line = ParseWords({"--record", "a b.jsonl", "--set", "HOME=/h", "--set=DIR=x=y",
                                  "--fail-fast", "--record=second.jsonl"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.Values("--set"), (std::vector<std::string>{"HOME=/h", "DIR=x=y"}));
    EXPECT_EQ(line.Value("--record"), "second.jsonl") << "a later value overrides";
    EXPECT_EQ(line.Values("--record"), (std::vector<std::string>{"a b.jsonl", "second.jsonl"}));
    EXPECT_TRUE(line.Has("--fail-fast"));
    EXPECT_FALSE(line.Has("--help"));
    // An option not given differs from one given an empty value: Value returns nullopt, while
    // Values returns an empty list.
    EXPECT_EQ(line.Value("--help"), std::nullopt);
    EXPECT_TRUE(line.Values("--help").empty());
}

// The word after --record is consumed as its value before anything asks whether it is an option,
// so --help here is neither given nor an error.
TEST(CommandLine, AValueThatLooksLikeAnOptionIsStillTheValue) {
    const auto line = ParseWords({"--record", "--help"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.Value("--record"), "--help");
    EXPECT_FALSE(line.Has("--help"));
}

TEST(CommandLine, NoArgumentsIsTheWindow) {
    const auto line = ParseWords({});
    EXPECT_EQ(line.error, "");
    EXPECT_TRUE(line.given.empty());
}

TEST(CommandLine, RefusesWhatItDoesNotKnowAndSaysWhat) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    // An unknown option is named without its value, so --bogus=1 reports --bogus. Abbreviations
    // are refused: --rec does not stand for --record. A lone - or -- counts as an argument, not an
    // option. The last two rows show that a valid --help in front does not hide a later error.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-h"}, "unknown option '-h'"},
        {{"--rec"}, "unknown option '--rec'"},
        {{"file.jsonl"}, "unexpected argument 'file.jsonl'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--"}, "unexpected argument '--'"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--record"}, "option '--record' needs a value (FILE)"},
        {{"--help", "--set"}, "option '--set' needs a value (NAME=VALUE)"},
        {{"--help", "extra"}, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const char* word : c.words) joined += std::string(word) + " ";
        EXPECT_EQ(ParseWords(c.words).error, c.error) << joined;
    }
}

TEST(CommandLineHelp, ListsEveryOptionWithItsValueAndItsLine) {
    const std::string help = cmdline::HelpText(kWithValues);
    EXPECT_TRUE(help.starts_with("Usage: quillon [OPTION]...\n")) << help;
    std::istringstream lines(help);
    std::vector<std::string> optionLines;
    for (std::string l; std::getline(lines, l);)
        if (l.starts_with("  --")) optionLines.push_back(l);
    // Must stop the test on a mismatch, because the loops below use one index for both the lines
    // and the table.
    ASSERT_EQ(optionLines.size(), std::size(kWithValues)) << help;
    for (size_t i = 0; i < optionLines.size(); ++i) {
        const Option& option = kWithValues[i];
        std::string head = "  " + std::string(option.name);
        if (!option.argument.empty()) head += " " + std::string(option.argument);
        // The space after head makes the name and argument end there: the second line has to begin
        // with --record FILE and a space, so a longer argument name would not pass.
        EXPECT_TRUE(optionLines[i].starts_with(head + " ")) << optionLines[i];
        EXPECT_TRUE(optionLines[i].ends_with(std::string(option.help))) << optionLines[i];
    }
    // The help texts start in one column.
    const size_t column = optionLines[0].find(kWithValues[0].help);
    for (size_t i = 0; i < optionLines.size(); ++i)
        EXPECT_EQ(optionLines[i].find(kWithValues[i].help), column) << optionLines[i];
}

TEST(CommandLineHelp, TheProgramsOwnOptionsIncludeHelpAndVersion) {
    const std::string help = cmdline::HelpText(cmdline::QuillonOptions());
    // The newline and the trailing space tie the match to a whole name at the start of a line, not
    // a mention within another option's text.
    EXPECT_NE(help.find("\n  --help "), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --version "), std::string::npos) << help;
}

// Each option is an entry of the manual page: a tagged paragraph whose tag
// starts with the option's name.
TEST(ManualPage, DocumentsEveryOptionTheProgramTakes) {
    std::ifstream in(QUILLON_MAN_PAGE);
    ASSERT_TRUE(in) << QUILLON_MAN_PAGE;
    std::vector<std::string> tags;
    std::string previous;
    // previous is updated after the body has run, so the test sees the line before l, and the line
    // kept is the one right after .TP.
    for (std::string l; std::getline(in, l); previous = l)
        if (previous == ".TP") tags.push_back(l);
    ASSERT_FALSE(tags.empty());
    for (const Option& option : cmdline::QuillonOptions()) {
        std::string roff;
        // The page writes a hyphen as a backslash and a hyphen, so --help is looked for as
        // \-\-help.
        for (const char c : option.name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        bool found = false;
        for (const std::string& tag : tags) {
            // A plain option must fill its tag line exactly. One with a value uses .BI and is
            // matched up to the space after its name, leaving the wording of the value free.
            const bool flag = tag == ".B " + roff;
            const bool withValue = tag.starts_with(".BI " + roff + " ");
            found = found || (option.argument.empty() ? flag : withValue);
        }
        EXPECT_TRUE(found) << option.name << " has no entry in " << QUILLON_MAN_PAGE;
    }
}
}  // namespace

// The manual page quillon(1) is made from the option table --help reads: an
// option without its manual entry, a page that says other than --help, or a
// stale page fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/ManualPage.h"

namespace {
using cmdline::ManualEntry;
using cmdline::ManualUse;
using cmdline::Option;

std::string ReadAll(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part of the page after its ".SH NAME" line, up to the next section.
std::string Section(const std::string& page, const std::string& name) {
    const size_t start = page.find(".SH " + name + "\n");
    if (start == std::string::npos) return {};
    const size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ManualPage, EveryOptionOfTheProgramHasAnEntryAndAnExample) {
    EXPECT_EQ(cmdline::OptionsWithoutManual(cmdline::QuillonOptions(), cmdline::QuillonManual()),
              std::vector<std::string>{})
        << "give each option its entry in app/ManualEntries.cpp";
}

TEST(ManualPage, TheBuiltPageIsWhatTheTablesMakeNow) {
    const std::string page = ReadAll(QUILLON_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << QUILLON_MAN_PAGE;
    EXPECT_EQ(page, cmdline::ManualPage(ReadAll(QUILLON_MAN_TEMPLATE), cmdline::QuillonOptions(),
                                        cmdline::QuillonManual()));
    EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder was left";
}

// Each option's entry starts with its --help line as a sentence, and the
// examples run each option once.
TEST(ManualPage, EachEntrySaysWhatHelpSaysAndEachOptionHasAnExample) {
    const std::string page = ReadAll(QUILLON_MAN_PAGE);
    const std::string options = Section(page, "OPTIONS");
    const std::string examples = Section(page, "EXAMPLES");
    ASSERT_FALSE(options.empty());
    ASSERT_FALSE(examples.empty());
    for (const Option& option : cmdline::QuillonOptions()) {
        const std::string name = cmdline::Roff(option.name);
        const std::string tag = option.argument.empty() ? ".B " + name
                                                        : ".BI " + name + " \" " +
                                                              cmdline::Roff(option.argument) + "\"";
        std::string help(option.help);
        help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
        EXPECT_NE(options.find(".TP\n" + tag + "\n" + cmdline::Roff(help) + ".\n"),
                  std::string::npos)
            << option.name << "\n"
            << options;
        bool example = false;
        std::istringstream lines(examples);
        for (std::string line; std::getline(lines, line);)
            example = example || (line.starts_with("quillon ") &&
                                  (line + " ").find(" " + name + " ") != std::string::npos);
        EXPECT_TRUE(example) << option.name << " has no example\n" << examples;
    }
}

TEST(ManualPage, TheSynopsisPutsEachOptionBesideTheModesItBelongsTo) {
    const std::string synopsis = Section(ReadAll(QUILLON_MAN_PAGE), "SYNOPSIS");
    const size_t record = synopsis.find(".B quillon \\-\\-record\n");
    const size_t replay = synopsis.find(".B quillon \\-\\-replay\n");
    ASSERT_NE(record, std::string::npos) << synopsis;
    ASSERT_NE(replay, std::string::npos) << synopsis;
    ASSERT_LT(record, replay);
    // The window's own start, after the line of the options that stand alone.
    const size_t start = synopsis.find(".br\n.B quillon\n");
    ASSERT_NE(start, std::string::npos) << synopsis;
    ASSERT_LT(start, record);
    const std::string plain = synopsis.substr(start, record - start);
    const std::string recording = synopsis.substr(record, replay - record);
    const std::string replaying = synopsis.substr(replay);
    for (const ManualEntry& entry : cmdline::QuillonManual()) {
        const std::string bracketed = ".RB [ " + cmdline::Roff(entry.name);
        const bool always = entry.use == ManualUse::Any;
        const bool withRecord = always || entry.use == ManualUse::RecordOrReplay;
        const bool withReplay = withRecord || entry.use == ManualUse::ReplayOnly;
        EXPECT_EQ(plain.find(bracketed) != std::string::npos, always) << entry.name;
        EXPECT_EQ(recording.find(bracketed) != std::string::npos, withRecord) << entry.name;
        EXPECT_EQ(replaying.find(bracketed) != std::string::npos, withReplay) << entry.name;
    }
    EXPECT_NE(synopsis.find(".RB [ \\-\\-help | \\-\\-version ]"), std::string::npos) << synopsis;
    EXPECT_NE(replaying.find(".IR NAME=VALUE ]..."), std::string::npos) << "--set repeats";
}

// The generator on a table of its own: an option the manual does not know is
// named, and still listed with its --help line, so the page never hides it.
TEST(ManualPageGenerator, AnOptionWithoutEntryIsNamedAndStillListed) {
    constexpr Option kOptions[] = {
        {"--help", "", "show this help and exit"},
        {"--trace", "FILE", "write every call of the component to FILE"},
        {"--colour", "", "colour the terminal's output"},
    };
    constexpr ManualEntry kManual[] = {
        {"--help", ManualUse::Alone, false, "", "Show the options:", "quillon --help"},
        {"--colour", ManualUse::Alone, false, "More.", "", ""},
    };
    EXPECT_EQ(cmdline::OptionsWithoutManual(kOptions, kManual),
              (std::vector<std::string>{"--trace", "--colour"}))
        << "no entry, and an entry without an example";
    const std::string page = cmdline::ManualPage(
        ".TH T 1\n.SH OPTIONS\n@OPTIONS@\n.SH EXAMPLES\n@EXAMPLES@\n", kOptions, kManual);
    EXPECT_NE(page.find(".TP\n.BI \\-\\-trace \" FILE\"\nWrite every call of the component to "
                        "FILE.\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(".TP\n.B \\-\\-colour\nColour the terminal's output.\nMore.\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(".PP\nShow the options:\n.PP\n.nf\n.RS\nquillon \\-\\-help\n.RE\n.fi\n"),
              std::string::npos)
        << page;
}

TEST(ManualPageGenerator, TextIsEscapedForRoff) {
    const std::pair<const char*, const char*> cases[] = {
        {"--set NAME=VALUE", "\\-\\-set NAME=VALUE"},
        {"C:\\path", "C:\\epath"},
        {".hidden is a file", "\\&.hidden is a file"},
        {"'quoted'", "\\&'quoted'"},
        {"a.b 'c'", "a.b 'c'"},
        {"", ""},
    };
    for (const auto& [text, roff] : cases) EXPECT_EQ(cmdline::Roff(text), roff) << text;
}
}  // namespace

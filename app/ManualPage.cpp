/*
 * Builds a manual page by filling three marker lines of a template with roff text made from the
 * option table and the manual table. The option table leads: the parts walk it in order and look
 * up each option's manual entry by name with EntryFor. ManualPage calls Synopsis, OptionEntries
 * and Examples once each and then copies the template line by line. Text from the tables goes
 * through Roff on its way out, while the roff requests around it are written directly.
 */
#include "app/ManualPage.h"

#include <algorithm>
#include <cctype>

namespace cmdline {
namespace {
// Null when the manual has no such entry; the callers test for it, so an option without an entry
// does not stop the page. The pointer leads into the caller's table.
const ManualEntry* EntryFor(std::span<const ManualEntry> manual, std::string_view name) {
    const auto it = std::find_if(manual.begin(), manual.end(),
                                 [&](const ManualEntry& entry) { return entry.name == name; });
    return it == manual.end() ? nullptr : &*it;
}

// "show this help and exit" reads as a sentence in the page.
std::string Sentence(std::string_view help) {
    std::string text(help);
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // Looks at the last character only, so a help text ending in "(0.5)" becomes "(0.5)." and one
    // that already ends in a full stop is left as it is.
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// "[--name VALUE]" in the synopsis, in roff's alternating fonts.
std::string Bracketed(const Option& option, bool repeatable) {
    // The space before the bracket separates macro arguments and is not printed: .RB and .IR
    // switch font from one argument to the next and join them without a gap. For --set this gives
    // ".RB [ \-\-set" and then ".IR NAME=VALUE ]...", with the brackets in roman type.
    const std::string close = repeatable ? " ]..." : " ]";
    if (option.argument.empty()) return ".RB [ " + Roff(option.name) + close + "\n";
    return ".RB [ " + Roff(option.name) + "\n.IR " + Roff(option.argument) + close + "\n";
}

// Writes up to three kinds of form: the options given alone, the plain start with the options that
// go anywhere, and one form for each mode. The spaces around "|" make it an argument of its own,
// so that in ".RB [ \-\-help | \-\-version ]" the names fall on the bold turns and the signs on
// the roman ones.
std::string Synopsis(std::span<const Option> options, std::span<const ManualEntry> manual) {
    std::string alone;
    for (const Option& option : options)
        if (const ManualEntry* entry = EntryFor(manual, option.name);
            entry && entry->use == ManualUse::Alone)
            alone += (alone.empty() ? "" : " | ") + Roff(option.name);
    std::string text = ".B quillon\n";
    if (!alone.empty()) text += ".RB [ " + alone + " ]\n";
    // The window's own start, with what goes with every start.
    std::string plain;
    for (const Option& option : options)
        if (const ManualEntry* entry = EntryFor(manual, option.name);
            entry && entry->use == ManualUse::Any)
            plain += Bracketed(option, entry->repeatable);
    if (!plain.empty()) text += ".br\n.B quillon\n" + plain;
    for (const Option& mode : options) {
        const ManualEntry* modeEntry = EntryFor(manual, mode.name);
        if (!modeEntry || modeEntry->use != ManualUse::Mode) continue;
        text += ".br\n.B quillon " + Roff(mode.name) + "\n.I " + Roff(mode.argument) + "\n";
        for (const Option& option : options) {
            const ManualEntry* entry = EntryFor(manual, option.name);
            if (!entry) continue;
            // ReplayOnly is tied to the mode by its name "--replay", so renaming that option
            // without changing this test would drop its companions from the synopsis. As it
            // stands, --devices appears under both --record and --replay, --junit under --replay
            // alone.
            const bool beside = entry->use == ManualUse::RecordOrReplay ||
                                entry->use == ManualUse::Any ||
                                (entry->use == ManualUse::ReplayOnly && mode.name == "--replay");
            if (beside) text += Bracketed(option, entry->repeatable);
        }
    }
    return text;
}

// The option's head is the tag of a .TP paragraph. The argument is quoted with a leading space
// because .BI joins its arguments: without it, "--record FILE" would print as "--recordFILE".
std::string OptionEntries(std::span<const Option> options, std::span<const ManualEntry> manual) {
    std::string text;
    for (const Option& option : options) {
        text += ".TP\n";
        if (option.argument.empty())
            text += ".B " + Roff(option.name) + "\n";
        else
            text += ".BI " + Roff(option.name) + " \" " + Roff(option.argument) + "\"\n";
        text += Roff(Sentence(option.help)) + "\n";
        if (const ManualEntry* entry = EntryFor(manual, option.name);
            entry && !entry->description.empty())
            text += Roff(entry->description) + "\n";
    }
    return text;
}

std::string Examples(std::span<const Option> options, std::span<const ManualEntry> manual) {
    std::string text;
    for (const Option& option : options) {
        const ManualEntry* entry = EntryFor(manual, option.name);
        if (!entry || entry->example.empty()) continue;
        // .nf keeps the command on the line as written instead of filling it into a paragraph, and
        // .fi and .RE undo the setting and the indent before the next example.
        text += ".PP\n" + Roff(entry->exampleText) + "\n.PP\n.nf\n.RS\n" + Roff(entry->example) +
                "\n.RE\n.fi\n";
    }
    return text;
}
}  // namespace

// Expects a single line of text, as the guard against control characters looks only at its start.
// A first '.' or quote leaves out at length 1 and gets the zero-width \& put before it, so ".5 s"
// becomes "\&.5 s". An escaped first character already makes out two long and needs no guard.
std::string Roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // A line of text must not read as a request.
        if (out.size() == 1 && (c == '.' || c == '\'')) out.insert(0, "\\&");
    }
    return out;
}

// An empty result means that each option has an entry with both example texts. An empty
// description is allowed and not reported.
std::vector<std::string> OptionsWithoutManual(std::span<const Option> options,
                                              std::span<const ManualEntry> manual) {
    std::vector<std::string> missing;
    for (const Option& option : options) {
        const ManualEntry* entry = EntryFor(manual, option.name);
        if (!entry || entry->example.empty() || entry->exampleText.empty())
            missing.emplace_back(option.name);
    }
    return missing;
}

std::string ManualPage(std::string_view page, std::span<const Option> options,
                       std::span<const ManualEntry> manual) {
    struct Part {
        std::string_view line;
        std::string text;
    };
    // Built once before the template is read, so a marker that occurs twice gets the same text
    // twice.
    const Part parts[] = {
        {"@SYNOPSIS@", Synopsis(options, manual)},
        {"@OPTIONS@", OptionEntries(options, manual)},
        {"@EXAMPLES@", Examples(options, manual)},
    };
    std::string out;
    while (!page.empty()) {
        const size_t end = page.find('\n');
        const std::string_view line = page.substr(0, end);
        // The last line may lack its newline; the rest is then empty, which ends the loop. The
        // output gets a newline after that line all the same.
        page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
        // The whole line has to equal the marker. One with a space after it, or inside a sentence,
        // is copied as ordinary text.
        const auto part = std::find_if(std::begin(parts), std::end(parts),
                                       [&](const Part& p) { return p.line == line; });
        if (part != std::end(parts))
            out += part->text;
        else
            out += std::string(line) + "\n";
    }
    return out;
}
}  // namespace cmdline

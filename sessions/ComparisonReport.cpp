/*
 * Turns step verdicts into a terminal report and into a RunOutcome with one step for each verdict.
 * Both outputs draw on the same medians and message lists and share WholeMs and RatioText, so they
 * show the same figures. A step can be slow, different and in error at once, so it may appear in
 * several sections and counts. Nothing here judges a step; that is settled in the StepVerdict
 * before it arrives.
 */
#include "sessions/ComparisonReport.h"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace sessions {
namespace {
constexpr size_t kTitleWidth = 34;

// Rounds to the nearest millisecond: 0.4126 s becomes "413" and 0.0004 s becomes "0". Ratios are
// taken from the unrounded seconds, so they can differ slightly from what the printed times
// suggest.
std::string WholeMs(double seconds) {
    return std::to_string(static_cast<long>(std::lround(seconds * 1000)));
}

// Times in round order with a space between: 0.131 and 0.14 give "131 140".
std::string MsList(const std::vector<double>& seconds) {
    std::string text;
    for (double s : seconds) text += (text.empty() ? "" : " ") + WholeMs(s);
    return text;
}

// Cut at a character's start, never inside one.
std::string Fit(const std::string& text, size_t width) {
    if (text.size() <= width) return text;
    // Leaves room for the three dots: at width 34 the cut starts at byte 31 and moves back while
    // it stands on a UTF-8 continuation byte (10xxxxxx). The result is thus at most width bytes
    // long. A width below 3 would wrap around.
    size_t cut = width - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

// Columns are counted in characters, as the terminal shows them.
size_t Characters(const std::string& text) {
    size_t n = 0;
    // Continuation bytes are left out, so a two-byte "é" counts once.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Joins whatever applies, errors first, as in "DIFFERS, SLOWER"; "ok" appears exactly when
// v.Passed() holds.
std::string Verdict(const StepVerdict& v) {
    std::vector<std::string> words;
    if (!v.errors.empty()) words.push_back("ERROR");
    if (v.Differs()) words.push_back("DIFFERS");
    if (v.slower) words.push_back("SLOWER");
    if (!v.oldAgainstRecording.empty() || !v.newAgainstRecording.empty())
        words.push_back("NOT AS RECORDED");
    if (words.empty()) return "ok";
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

void PrintMessages(std::ostream& out, const std::vector<std::string>& messages) {
    for (const std::string& message : messages) out << "      " << message << "\n";
}
}  // namespace

// The counts overlap. Two steps, one alike and one both slower and different, give "2 steps: 1
// alike, 1 slower, 1 different, 0 not as recorded, 0 errors".
std::string ComparisonSummary(const std::vector<StepVerdict>& verdicts) {
    int alike = 0, slower = 0, differ = 0, errors = 0, unrecorded = 0;
    for (const StepVerdict& v : verdicts) {
        alike += v.Passed();
        slower += v.slower;
        differ += v.Differs();
        errors += !v.errors.empty();
        unrecorded += !v.oldAgainstRecording.empty() || !v.newAgainstRecording.empty();
    }
    return std::to_string(verdicts.size()) + " steps: " + std::to_string(alike) + " alike, " +
           std::to_string(slower) + " slower, " + std::to_string(differ) + " different, " +
           std::to_string(unrecorded) + " not as recorded, " + std::to_string(errors) + " errors";
}

void PrintComparison(std::ostream& out, const std::vector<StepVerdict>& verdicts,
                     const SlowDownRule& rule, size_t rounds) {
    out << "\n"
        << std::right << std::setw(5) << "step"
        << "  " << std::left << std::setw(static_cast<int>(kTitleWidth)) << "action" << std::right
        << std::setw(8) << "OLD ms" << std::setw(8) << "NEW ms" << std::setw(9) << "NEW/OLD"
        << "  verdict\n";
    for (const StepVerdict& v : verdicts) {
        const std::string title = Fit(v.title, kTitleWidth);
        // The title is padded by hand because setw counts bytes and would pull the columns left
        // after an accented letter. Fit keeps the title within kTitleWidth bytes, so the
        // subtraction cannot go below zero.
        out << std::right << std::setw(5) << v.number << "  " << title
            << std::string(kTitleWidth - Characters(title), ' ');
        if (v.oldMedian && v.newMedian)
            out << std::setw(8) << WholeMs(*v.oldMedian) << std::setw(8) << WholeMs(*v.newMedian)
                << std::setw(9) << RatioText(*v.oldMedian, *v.newMedian);
        else
            out << std::setw(8) << "-" << std::setw(8) << "-" << std::setw(9) << "-";
        out << "  " << Verdict(v) << "\n";
    }
    // A stream of its own prints the ratio in the default format, such as 1.5, whatever precision
    // or flags the caller has set on out.
    std::ostringstream ratio;
    ratio << rule.ratio;
    out << "(medians of " << rounds << (rounds == 1 ? " round" : " rounds")
        << "; slower means NEW above " << ratio.str() << " times OLD and more than "
        << WholeMs(rule.floorSeconds) << " ms longer)\n";

    // The heading is held back until the first slow step, so a comparison without one prints no
    // empty section. The next loop reuses the flag.
    bool headed = false;
    for (const StepVerdict& v : verdicts) {
        if (!v.slower) continue;
        if (!headed) out << "\nSlower:\n";
        headed = true;
        out << "  " << v.SlowDownText() << "\n";
    }
    headed = false;
    for (const StepVerdict& v : verdicts) {
        // Not simply !v.Passed(): a step that is merely slower has been listed above and would get
        // a heading here with no messages under it.
        const bool more = !v.errors.empty() || v.Differs() || !v.oldAgainstRecording.empty() ||
                          !v.newAgainstRecording.empty();
        if (!more) continue;
        if (!headed) out << "\nDifferences and errors:\n";
        headed = true;
        out << "  step " << v.number << ", " << v.title << ":\n";
        PrintMessages(out, v.errors);
        PrintMessages(out, v.differences);
        PrintMessages(out, v.oldAgainstRecording);
        PrintMessages(out, v.newAgainstRecording);
    }
    out << "\n" << ComparisonSummary(verdicts) << "\n";
}

RunOutcome ComparisonOutcome(const std::string& session, const std::vector<StepVerdict>& verdicts) {
    RunOutcome run;
    run.session = session;
    for (const StepVerdict& v : verdicts) {
        StepOutcome step;
        step.name = "step " + std::to_string(v.number) + ": " + v.title;
        step.line = v.line;
        // NEW's median stands for the step's time, and 0 when no round timed it.
        step.seconds = v.newMedian.value_or(0);
        if (v.oldMedian && v.newMedian) {
            step.properties = {{"old_ms", WholeMs(*v.oldMedian)},
                               {"new_ms", WholeMs(*v.newMedian)},
                               {"ratio", RatioText(*v.oldMedian, *v.newMedian)},
                               {"old_ms_by_round", MsList(v.oldSeconds)},
                               {"new_ms_by_round", MsList(v.newSeconds)}};
        }
        // The slow-down goes in first, then the errors and differences. WriteJUnitReport puts the
        // first message in the message attribute, so this order decides what a CI server shows as
        // the headline. An error still outranks a slow-down in the status set below.
        if (v.slower) step.messages.push_back("slower: " + v.SlowDownText());
        for (const auto* list :
             {&v.errors, &v.differences, &v.oldAgainstRecording, &v.newAgainstRecording})
            step.messages.insert(step.messages.end(), list->begin(), list->end());
        if (!v.errors.empty())
            step.status = StepOutcome::Status::Error;
        else if (!v.Passed())
            step.status = StepOutcome::Status::Failed;
        run.steps.push_back(std::move(step));
    }
    return run;
}
}  // namespace sessions

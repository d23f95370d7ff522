/*
 * Sets the runs of two builds, OLD and NEW, against each other and gives one verdict for each step
 * of the session. CompareRuns goes step by step through all rounds, gathers failures, errors,
 * differences and times, and then judges the medians by the slow-down rule. CompareShowings finds
 * what differed between two outcomes of one step, with OLD as the expected side. Steps are matched
 * by their index in a run, so a run that broke off simply has a shorter list.
 */
#include "sessions/Comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sessions/Actions.h"
#include "sessions/Observation.h"

namespace sessions {
namespace {
std::string Milliseconds(double seconds) {
    // Rounds to the nearest whole millisecond: 0.0126 s becomes "13 ms".
    return std::to_string(static_cast<long>(std::lround(seconds * 1000))) + " ms";
}

std::string InRound(size_t round, size_t rounds) {
    // Rounds count from 0 in the code and from 1 in the text; with a single round the note is left
    // out.
    return rounds > 1 ? " (round " + std::to_string(round + 1) + ")" : std::string();
}

// The runs that never came to a step, said once for the step.
struct Missing {
    std::vector<std::string> runs;  // "OLD round 2"
    std::string why;
    // Every run is listed, but only the first reason is kept, so a step missing from several runs
    // still makes one message.
    void Note(const BuildRun& run, const char* build, size_t round) {
        runs.push_back(std::string(build) + " round " + std::to_string(round + 1));
        if (why.empty()) why = run.problem.empty() ? "the run ended before it" : run.problem;
    }
    void Report(std::vector<std::string>& errors) const {
        if (runs.empty()) return;
        std::string which;
        for (const std::string& run : runs) which += (which.empty() ? "" : ", ") + run;
        errors.push_back("not run in " + which + ": " + why);
    }
};

// What one build did at a step in one round, for the verdict's lists.
void NoteRun(const BuildRun& run, size_t index, const char* build, const std::string& round,
             std::vector<std::string>& againstRecording, std::vector<std::string>& errors) {
    // A step the run never reached is left to Missing, which would otherwise report it twice.
    if (index >= run.steps.size()) return;
    const StepOutcome& step = run.steps[index];
    if (step.status == StepOutcome::Status::Passed) return;
    // Errors are added from each round, failures only from the first round of this build that has
    // any.
    auto& into = step.status == StepOutcome::Status::Error ? errors : againstRecording;
    // One round's account is enough when every round says the same.
    if (step.status == StepOutcome::Status::Failed && !againstRecording.empty()) return;
    for (const std::string& message : step.messages)
        into.push_back(std::string(build) + round + ": " + message);
}

std::string DialogText(const Json& dialog) {
    return dialog.dump();
}
}  // namespace

// Takes its list by value because it sorts it. 3, 1, 2 gives 2; an even count takes the mean of
// the middle two, so 1, 4, 2, 3 gives 2.5. An empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string RatioText(double oldSeconds, double newSeconds) {
    // Below a tenth of a millisecond a ratio says more of the clock than of the build.
    if (oldSeconds < 0.0001) return "-";
    // 0.2 s against 0.5 s gives "2.5x". The return above also keeps a zero time from becoming the
    // divisor.
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx", newSeconds / oldSeconds);
    return text;
}

// A click that carries a text is titled by that text; any other action, an unknown one included,
// gets its general description.
std::string StepTitle(const Step& step) {
    const Json& action = step.action;
    const ActionSpec* spec = FindAction(action);
    if (spec != nullptr && spec->kind == ActionKind::Click && action.contains("text") &&
        action["text"].is_string() && !action["text"].get<std::string>().empty())
        return action["text"].get<std::string>();
    return Describe(action);
}

std::string StepVerdict::SlowDownText() const {
    const double o = oldMedian.value_or(0), n = newMedian.value_or(0);
    return "step " + std::to_string(number) + ", " + title + ": " + Milliseconds(n) + " against " +
           Milliseconds(o) + ", " + RatioText(o, n);
}

std::vector<std::string> CompareShowings(const StepOutcome& old, const StepOutcome& newer,
                                         const Variables& variables) {
    std::vector<std::string> differences;
    // Runs to the longer of the two lists, so a dialog that only one build showed is reported as
    // missing or as unexpected.
    const size_t count = std::max(old.dialogs.size(), newer.dialogs.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string which = "dialog " + std::to_string(i + 1);
        if (i >= newer.dialogs.size())
            differences.push_back(which + ": expected " + DialogText(old.dialogs[i]) +
                                  ", none came");
        else if (i >= old.dialogs.size())
            differences.push_back(which + ": expected none, got " + DialogText(newer.dialogs[i]));
        else if (old.dialogs[i] != newer.dialogs[i])
            differences.push_back(which + ": expected " + DialogText(old.dialogs[i]) + ", got " +
                                  DialogText(newer.dialogs[i]));
    }
    // Without an observation on both sides there is nothing to set side by side, and the dialog
    // differences stand alone.
    if (!old.seen.is_object() || !newer.seen.is_object()) return differences;
    for (const std::string& difference : Compare(old.seen, newer.seen, variables))
        differences.push_back(difference);
    // What NEW shows and OLD did not (a list that OLD kept hidden).
    for (const auto& [key, value] : newer.seen.items())
        if (!old.seen.contains(key))
            differences.push_back(key + ": expected it hidden, got " + value.dump());
    return differences;
}

std::vector<StepVerdict> CompareRuns(const Session& session, const std::vector<Round>& rounds,
                                     const Variables& variables, const SlowDownRule& rule) {
    std::vector<StepVerdict> verdicts;
    for (size_t index = 0; index < session.steps.size(); ++index) {
        const Step& step = session.steps[index];
        StepVerdict verdict;
        verdict.number = step.number;
        verdict.line = step.line;
        verdict.title = StepTitle(step);
        Missing missing;
        for (size_t r = 0; r < rounds.size(); ++r) {
            const Round& round = rounds[r];
            const std::string in = InRound(r, rounds.size());
            if (index >= round.oldRun.steps.size()) missing.Note(round.oldRun, "OLD", r);
            if (index >= round.newRun.steps.size()) missing.Note(round.newRun, "NEW", r);
            NoteRun(round.oldRun, index, "OLD", in, verdict.oldAgainstRecording, verdict.errors);
            NoteRun(round.newRun, index, "NEW", in, verdict.newAgainstRecording, verdict.errors);
            // Times are added only when both builds reached the step, which keeps the two lists
            // equally long. That is why testing oldSeconds alone is enough before both medians are
            // read.
            if (index >= round.oldRun.steps.size() || index >= round.newRun.steps.size()) continue;
            const StepOutcome& old = round.oldRun.steps[index];
            const StepOutcome& newer = round.newRun.steps[index];
            verdict.oldSeconds.push_back(old.seconds);
            verdict.newSeconds.push_back(newer.seconds);
            // Only the first round with a difference is listed; later rounds are not compared once
            // the list has an entry.
            if (verdict.differences.empty())
                for (const std::string& difference : CompareShowings(old, newer, variables))
                    verdict.differences.push_back("NEW against OLD" + in + ": " + difference);
        }
        // Must come before the times are judged, because a step missing from any run counts as an
        // error and then is not called slower.
        missing.Report(verdict.errors);
        // Both limits must be exceeded. With a ratio of 1.5 and a floor of 0.05 s, 0.10 s against
        // 0.16 s is slower (over 0.15, and 0.06 more), but 0.01 s against 0.03 s is not, as it
        // adds only 0.02 s.
        if (!verdict.oldSeconds.empty()) {
            verdict.oldMedian = Median(verdict.oldSeconds);
            verdict.newMedian = Median(verdict.newSeconds);
            // A step that did not end has no time worth judging.
            verdict.slower = verdict.errors.empty() &&
                             *verdict.newMedian > rule.ratio * *verdict.oldMedian &&
                             *verdict.newMedian - *verdict.oldMedian > rule.floorSeconds;
        }
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}
}  // namespace sessions

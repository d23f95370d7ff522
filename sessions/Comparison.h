#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sessions/Outcome.h"
#include "sessions/Session.h"
#include "sessions/Variables.h"

namespace sessions {
// One run of one build: its steps as far as it got, and why it ended early.
struct BuildRun {
    std::vector<StepOutcome> steps;
    std::string problem;  // "it ended with signal 11", empty when it ran through
};

// The two runs of one round, made from the same devices one after the other.
struct Round {
    BuildRun oldRun;
    BuildRun newRun;
};

struct SlowDownRule {
    double ratio = 1.5;          // NEW slower than this many times OLD...
    double floorSeconds = 0.05;  // ...and longer by more than this
};

// What a comparison says of one step over every round.
struct StepVerdict {
    int number = 0;
    int line = 0;
    std::string title;               // "Copy file from device..." or the action
    std::vector<double> oldSeconds;  // one a round in which both ran the step
    std::vector<double> newSeconds;
    std::optional<double> oldMedian;  // nothing when no round timed the step
    std::optional<double> newMedian;
    bool slower = false;
    std::vector<std::string> differences;  // NEW against OLD
    std::vector<std::string> oldAgainstRecording;
    std::vector<std::string> newAgainstRecording;
    std::vector<std::string> errors;  // a run that did not end the step

    bool Differs() const { return !differences.empty(); }
    bool Passed() const {
        return !slower && differences.empty() && errors.empty() && oldAgainstRecording.empty() &&
               newAgainstRecording.empty();
    }
    // "step 7, Copy file from device...: 412 ms against 131 ms, 3.1x"
    std::string SlowDownText() const;
};

double Median(std::vector<double> values);
// "3.1x", or "-" when OLD took no measurable time.
std::string RatioText(double oldSeconds, double newSeconds);
// The short name a step goes by in a comparison: a button's caption, else the action.
std::string StepTitle(const Step& step);

// Sets the two builds' runs side by side, step by step: what they showed
// compared as a replay compares with a recording (OLD's showing being the
// expectation), and their times as medians over the rounds.
std::vector<StepVerdict> CompareRuns(const Session& session, const std::vector<Round>& rounds,
                                     const Variables& variables, const SlowDownRule& rule);

// Each difference between what two runs of a step showed.
std::vector<std::string> CompareShowings(const StepOutcome& old, const StepOutcome& newer,
                                         const Variables& variables);
}  // namespace sessions

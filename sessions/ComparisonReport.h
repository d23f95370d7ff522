#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "sessions/Comparison.h"
#include "sessions/Outcome.h"

namespace sessions {
// The terminal's account of a comparison: a table of the steps with both
// times and the ratio, then every slow-down and difference by step.
void PrintComparison(std::ostream& out, const std::vector<StepVerdict>& verdicts,
                     const SlowDownRule& rule, size_t rounds);

// The comparison as test cases, one a step, with both times as properties,
// for the JUnit report.
RunOutcome ComparisonOutcome(const std::string& session, const std::vector<StepVerdict>& verdicts);

// "14 steps: 12 alike, 1 slower, 1 different, 0 errors"
std::string ComparisonSummary(const std::vector<StepVerdict>& verdicts);
}  // namespace sessions

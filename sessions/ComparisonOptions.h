#pragma once
#include <string>
#include <vector>

#include "sessions/BuildComparison.h"

namespace sessions {
// Why the replay options given (by name) cannot make a comparison of two
// builds, or cannot be taken without one; empty when they can.
std::string CheckComparison(const std::vector<std::string>& given);

// Completes a comparison from the command line's texts: the device list
// (given, the session's, or the environment's), the rounds, the ratio, and
// this program's own path for the runs. The reason when something cannot be
// used.
std::string FillComparison(ComparisonRequest& request, const std::string& devices,
                           const std::string& rounds, const std::string& slower);

// Whether both builds load as components, as each run will load them: a file
// that is none is refused before any run with the loader's own words, rather
// than breaking every run of every round. The reason, or empty.
std::string CheckComparisonBuilds(const ComparisonRequest& request);
}  // namespace sessions

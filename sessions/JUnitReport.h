#pragma once
#include <string>

#include "sessions/Outcome.h"

namespace sessions {
// Writes the run as JUnit XML, the report CI servers read: one test suite
// for the session, one test case per step, a failure or an error with what
// was expected and what came. False when the file cannot be written.
bool WriteJUnitReport(const std::string& path, const RunOutcome& run);
}  // namespace sessions

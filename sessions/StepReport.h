#pragma once
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sessions/Outcome.h"

namespace sessions {
// A replay's steps as a program reads them: JSON Lines, a header and then one
// line a step, written as each step ends, so a run that dies leaves every step
// it finished. `quillon --replay ... --step-report FILE` writes it; comparing
// two builds reads one from each run.
//   {"quillon_step_report": 1, "session": "usb-phone.jsonl", "steps": 14}
//   {"index": 7, "line": 9, "name": "step 7: ...", "status": "passed",
//    "messages": [], "seconds": 0.012, "dialogs": [...], "seen": {...}}
class StepReportWriter {
  public:
    // Nothing is written when the file cannot be made; Ok() says so.
    StepReportWriter(const std::string& path, const std::string& session, size_t steps);
    bool Ok() const { return static_cast<bool>(out_); }
    void Write(size_t index, const StepOutcome& step);

  private:
    std::ofstream out_;
};

// The steps of a report in the order run; a last line cut short by a run that
// died is left out. Nothing when the file is missing or has no header.
std::optional<std::vector<StepOutcome>> ReadStepReport(const std::string& path);
}  // namespace sessions

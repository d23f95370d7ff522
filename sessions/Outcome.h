#pragma once
#include <string>
#include <vector>

namespace sessions {
// How one step of a replay went: a test case.
struct StepOutcome {
    enum class Status { Passed, Failed, Error };
    std::string name;  // "step 3: click 1025 \"Copy file from device...\""
    int line = 0;
    Status status = Status::Passed;
    std::vector<std::string> messages;  // each difference, or why it could not end
    double seconds = 0;
    std::vector<std::string> calls{};  // the trace of the component calls the step made
};

struct RunOutcome {
    std::string session;  // the session's name (its file name)
    std::vector<StepOutcome> steps;
    double seconds = 0;
    int Count(StepOutcome::Status status) const {
        int n = 0;
        for (const auto& step : steps) n += step.status == status;
        return n;
    }
    bool AllPassed() const { return Count(StepOutcome::Status::Passed) == int(steps.size()); }
};
}  // namespace sessions

#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sessions/Json.h"

namespace sessions {
// How one step of a replay went: a test case.
struct StepOutcome {
    enum class Status { Passed, Failed, Error };
    std::string name;  // "step 3: click 1025 \"Copy file from device...\""
    int line = 0;
    Status status = Status::Passed;
    std::vector<std::string> messages;  // each difference, or why it could not end
    double seconds = 0;
    // What the step showed, as a recording writes it: the boxes, file
    // dialogs and windows with their answers, and the window afterwards with
    // "*" where values differ by nature (null when the step did not end).
    Json dialogs = Json::array();
    Json seen = nullptr;
    // Extra facts for the report (a comparison's times), in order.
    std::vector<std::pair<std::string, std::string>> properties = {};
    std::vector<std::string> calls{};  // the trace of the component calls the step made
};

struct RunOutcome {
    std::string session;  // the session's name (its file name)
    // What the run was made against (the component under test) and a
    // comparison's facts, as name and value, in order.
    std::vector<std::pair<std::string, std::string>> properties = {};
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

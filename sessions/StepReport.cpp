/*
 * Writes replay steps as JSON, one object a line, and reads them back into the same structure. The
 * constructor puts down the header, each Write appends a step and flushes it, and the reader takes
 * lines until one does not parse. Both directions go through one format number and one table of
 * status names, so changing either changes how reports already on disk are read.
 */
#include "sessions/StepReport.h"

#include <iterator>

namespace sessions {
namespace {
constexpr int kReportFormat = 1;

struct StatusName {
    StepOutcome::Status status;
    const char* name;
};
constexpr StatusName kStatusNames[] = {
    {StepOutcome::Status::Passed, "passed"},
    {StepOutcome::Status::Failed, "failed"},
    {StepOutcome::Status::Error, "error"},
};

const char* NameOf(StepOutcome::Status status) {
    for (const StatusName& entry : kStatusNames)
        if (entry.status == status) return entry.name;
    return "error";
}

StepOutcome::Status StatusOf(const std::string& name) {
    // A missing or unknown name reads as Error, so a status the table does not hold can never
    // count as a pass.
    for (const StatusName& entry : kStatusNames)
        if (name == entry.name) return entry.status;
    return StepOutcome::Status::Error;
}
}  // namespace

StepReportWriter::StepReportWriter(const std::string& path, const std::string& session,
                                   size_t steps)
    : out_(path, std::ios::trunc) {
    if (!out_) return;
    out_ << Json{{"quillon_step_report", kReportFormat}, {"session", session}, {"steps", steps}}
                .dump()
         << '\n'
         << std::flush;
}

void StepReportWriter::Write(size_t index, const StepOutcome& step) {
    // A stream that has failed stays failed, so after one bad write the later steps are skipped
    // too.
    if (!out_) return;
    const Json line = {{"index", index},
                       {"line", step.line},
                       {"name", step.name},
                       {"status", NameOf(step.status)},
                       {"messages", step.messages},
                       {"seconds", step.seconds},
                       {"dialogs", step.dialogs},
                       {"seen", step.seen}};
    // Texts from the device may hold bytes that are not UTF-8; they are
    // written replaced rather than ending the run.
    out_ << LineText(line) << '\n' << std::flush;
}

std::optional<std::vector<StepOutcome>> ReadStepReport(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<StepOutcome> steps;
    bool header = false;
    for (std::string text; std::getline(in, text);) {
        // With exceptions turned off, a bad line gives a discarded value instead of throwing. An
        // empty line does so too, and ends the reading.
        const Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded() || !line.is_object()) break;  // cut short
        if (!header) {
            // A first line without the key gives 0, which is not the format number, so the file is
            // refused.
            if (line.value("quillon_step_report", 0) != kReportFormat) return std::nullopt;
            header = true;
            continue;
        }
        // The written index is not read back: a step's place comes from the order of the lines.
        StepOutcome step;
        step.line = line.value("line", 0);
        step.name = line.value("name", "");
        step.status = StatusOf(line.value("status", ""));
        if (line.contains("messages") && line["messages"].is_array())
            for (const Json& message : line["messages"])
                if (message.is_string()) step.messages.push_back(message.get<std::string>());
        step.seconds = line.value("seconds", 0.0);
        if (line.contains("dialogs") && line["dialogs"].is_array()) step.dialogs = line["dialogs"];
        if (line.contains("seen")) step.seen = line["seen"];
        steps.push_back(std::move(step));
    }
    if (!header) return std::nullopt;
    return steps;
}
}  // namespace sessions

/*
 * Feeds one input to the session reader and turns the outcome into a text: empty when the checks
 * hold, else a sentence saying which one broke. CheckSessionInput is the outer shell that turns
 * exceptions into such a text, and Check does the work behind it. A refused input is judged by its
 * message alone. An accepted one is described, compared with a fixed observation, written back as
 * lines and read a second time under the same file name and variables.
 */
#include "tests/sessions/fuzz/ReaderTarget.h"

#include <exception>

#include "res/Resources.h"
#include "sessions/Actions.h"
#include "sessions/Observation.h"
#include "sessions/Session.h"

namespace fuzz {
namespace {
using sessions::Json;

sessions::Variables FuzzVariables() {
    sessions::Variables variables;
    variables.Set("SESSION", "/tmp");
    variables.Set("OUT", "/tmp");
    variables.Set("DEMO", "/tmp");
    return variables;
}

// What a window could show, every field in its shape.
const Json& AnObservation() {
    // Built on the first call and shared by later inputs, so a long run does not rebuild it for
    // each one.
    static const Json kSeen = {
        {"result", 24},
        {"operation", "IDLE"},
        {"phase", ""},
        {"devices", {{"Nokia N95 (USB)", "USB-UMS (MSC)", "disconnected", "Mobile phone", "x"}}},
        {"device", "Device: Nokia N95 (USB)"},
        {"path", "//Root/"},
        {"items", {{"FOLDER", "Music", "Phone memory", "Read/Write", "0", "01.01.2027"}}},
        {"file_path", "/tmp/notes.txt"},
        {"manufacturer", "Nokia"},
        {"serial", "1"},
        {"firmware", "2"},
        {"memories", {{"Phone memory", "1", "2", "3"}}},
        {"enabled", {1007, 1012}},
        {"checked", {1063}},
    };
    return kSeen;
}

bool NamesItsLine(const std::string& problem) {
    if (problem.starts_with("is longer than")) return true;
    if (!problem.starts_with("line ")) return false;
    size_t at = 5;
    while (at < problem.size() && std::isdigit(static_cast<unsigned char>(problem[at]))) ++at;
    return at > 5 && problem.compare(at, 2, ": ") == 0 && problem.compare(5, 1, "0") != 0;
}

// The session as a recorder would write it.
std::string WrittenBack(const sessions::Session& session) {
    Json header = sessions::SessionHeader(session.devices);
    header["limit_seconds"] = session.limitSeconds;
    std::string text = sessions::LineText(header) + "\n";
    for (const sessions::Step& step : session.steps)
        text += sessions::LineText(sessions::StepLine(step)) + "\n";
    return text;
}

std::string Check(std::string_view text, bool* taken) {
    const sessions::Variables variables = FuzzVariables();
    std::string problem;
    const auto session =
        sessions::ReadSession(text, "/tmp/fuzz.jsonl", variables, kMainTemplate, problem);
    // Set before the later checks, so it is true for an input the reader accepted even when the
    // returned text reports a failure.
    if (taken) *taken = session.has_value();
    if (!session) {
        if (!NamesItsLine(problem)) return "a refusal that names no line: " + problem;
        return {};
    }
    if (session->steps.empty()) return "a session taken without its start";
    // The results are thrown away: these calls are made to see whether a step the reader let
    // through makes them throw.
    for (const sessions::Step& step : session->steps) {
        (void)sessions::Describe(step.action);
        for (const Json& action : step.during) (void)sessions::Describe(action);
        (void)sessions::ResultOf(step.dialogs);
        (void)sessions::Compare(step.expect, AnObservation(), variables);
    }
    const std::string again = WrittenBack(*session);
    const auto reread =
        sessions::ReadSession(again, "/tmp/fuzz.jsonl", variables, kMainTemplate, problem);
    if (!reread) return "taken, but refused once written back: " + problem + "\n" + again;
    // Equal counts are settled first, because the loop below indexes both lists with the same i.
    if (reread->steps.size() != session->steps.size())
        return "written back, it reads as another number of steps\n" + again;
    for (size_t i = 0; i < session->steps.size(); ++i)
        if (reread->steps[i].action != session->steps[i].action ||
            reread->steps[i].dialogs != session->steps[i].dialogs ||
            reread->steps[i].expect != session->steps[i].expect)
            return "written back, step " + std::to_string(i) + " reads otherwise\n" + again;
    return {};
}
}  // namespace

std::string CheckSessionInput(std::string_view text, bool* taken) {
    try {
        return Check(text, taken);
    } catch (const std::exception& error) {
        return std::string("thrown: ") + error.what();
    } catch (...) {
        return "thrown: something that is no exception";
    }
}
}  // namespace fuzz

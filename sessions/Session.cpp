/*
 * Reads a session from a file of one JSON object a line, checks it against the dialog's template,
 * and builds the objects that are written as such lines. LoadSession takes the first non-blank
 * line as the header through ReadHeader and each later one as a step through ReadStep and
 * CheckFiles, and stops at the first problem with its line number. The checks run before anything
 * is played, and the player relies on them: it reads fields such as a file dialog's "path" without
 * looking again. SessionHeader and StepLine produce what ReadHeader and ReadStep accept.
 */
#include "sessions/Session.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "sessions/Actions.h"
#include "sessions/Observation.h"

namespace sessions {
namespace {
// A closed list: ReadStep refuses any other key, so a field added to StepLine has to be added here
// as well.
constexpr const char* kStepKeys[] = {"step",   "action", "dialogs",
                                     "during", "expect", "limit_seconds"};
constexpr const char* kAnswers[] = {"OK", "Cancel", "Yes", "No"};

// A misspelt answer has to be caught here, because AnswerCode would quietly turn it into Cancel.
bool KnownAnswer(const Json& answer) {
    if (!answer.is_string()) return false;
    for (const char* name : kAnswers)
        if (answer == name) return true;
    return false;
}

std::string CheckDialogs(const Json& dialogs) {
    if (!dialogs.is_array()) return "\"dialogs\" must be an array";
    for (const Json& shown : dialogs) {
        // An entry is judged by the first key found, "box" before "window" before "file"; further
        // keys in it are not looked at.
        if (shown.contains("box") || shown.contains("window")) {
            const char* key = shown.contains("box") ? "box" : "window";
            if (!shown[key].is_string()) return std::string("\"") + key + "\" must be text";
            // An answer left out counts as "OK", the same default the player uses.
            if (!KnownAnswer(shown.value("answer", Json("OK"))))
                return "an answer must be \"OK\", \"Cancel\", \"Yes\" or \"No\"";
        } else if (shown.contains("file")) {
            if (shown["file"] != "Open" && shown["file"] != "Save As")
                return "\"file\" must be \"Open\" or \"Save As\"";
            if (!shown.contains("path") || !(shown["path"].is_string() || shown["path"].is_null()))
                return "a file dialog needs \"path\": the path chosen, or null for Cancel";
        } else {
            return "a dialog must be a \"box\", a \"file\" dialog or a \"window\"";
        }
    }
    return {};
}

// The local files a session reads must be there before it starts, unless an
// earlier step of the session writes them.
std::string CheckFiles(const Json& dialogs, const Variables& variables,
                       std::set<std::string>& written) {
    // `written` is carried from step to step and filled in playing order. If step 2 saves to a
    // path and step 5 opens it, the file need not exist yet; the other way round it must. Paths
    // are compared as expanded text, so both steps have to lead to the same spelling.
    for (const Json& shown : dialogs) {
        // Reads "path" without a check, so CheckDialogs must have passed first. A cancelled dialog
        // touches no file.
        if (!shown.contains("file") || shown["path"].is_null()) continue;
        std::string problem;
        const auto path = variables.Expand(shown["path"].get<std::string>(), &problem);
        if (!path) return problem;
        if (shown["file"] == "Save As") {
            written.insert(*path);
        } else if (!written.count(*path) && !std::filesystem::exists(*path)) {
            return "the file " + *path + " that the session opens is not there";
        }
    }
    return {};
}

std::string ReadHeader(const Json& line, const Variables& variables, Session& session) {
    if (!line.is_object() || !line.contains("quillon_session"))
        return "the first line must be the session's header, {\"quillon_session\": 1, ...}";
    // Only the exact format number is accepted, neither older nor newer.
    if (line["quillon_session"] != kFormatVersion)
        return "this session is of format " + line["quillon_session"].dump() +
               "; this program reads format " + std::to_string(kFormatVersion);
    if (line.contains("devices")) {
        if (!line["devices"].is_string()) return "\"devices\" must be a path";
        std::string problem;
        // Expanded only to find out whether it can be; the session keeps the path as written,
        // variables included.
        if (!variables.Expand(line["devices"].get<std::string>(), &problem)) return problem;
        session.devices = line["devices"].get<std::string>();
    }
    if (line.contains("limit_seconds")) {
        // Zero is refused as well: the step's deadline would have passed as soon as it began.
        if (!line["limit_seconds"].is_number() || line["limit_seconds"].get<double>() <= 0)
            return "\"limit_seconds\" must be a number above 0";
        session.limitSeconds = line["limit_seconds"].get<double>();
    }
    return {};
}

// Fills `step` field by field and returns at the first problem, so after a failure the step is
// half filled and must be dropped, as LoadSession does.
std::string ReadStep(const Json& line, const DialogTemplate& dialog, Step& step) {
    if (!line.is_object()) return "a step must be an object";
    // Unknown keys are refused before anything else. A misspelt "expect" would otherwise leave the
    // step with nothing to compare, and it would seem to pass.
    for (const auto& [key, value] : line.items()) {
        bool known = false;
        for (const char* name : kStepKeys) known = known || key == name;
        if (!known) return "unknown field \"" + key + "\" in a step";
    }
    if (!line.contains("action")) return "a step needs an \"action\"";
    step.action = line["action"];
    // Must come before LoadSession asks for the action's kind, which it does without testing what
    // FindAction returned. The "during" actions get the same check below.
    if (auto problem = CheckAction(step.action, dialog); !problem.empty()) return problem;
    if (line.contains("step")) {
        if (!line["step"].is_number_integer()) return "\"step\" must be a whole number";
        step.number = line["step"].get<int>();
    }
    if (line.contains("dialogs")) {
        if (auto problem = CheckDialogs(line["dialogs"]); !problem.empty()) return problem;
        step.dialogs = line["dialogs"];
    }
    if (line.contains("during")) {
        if (!line["during"].is_array()) return "\"during\" must be an array of actions";
        for (const Json& action : line["during"])
            if (auto problem = CheckAction(action, dialog); !problem.empty())
                return "in \"during\": " + problem;
        step.during = line["during"];
    }
    if (line.contains("expect")) {
        if (auto problem = CheckExpectation(line["expect"]); !problem.empty()) return problem;
        step.expect = line["expect"];
    }
    if (line.contains("limit_seconds")) {
        if (!line["limit_seconds"].is_number() || line["limit_seconds"].get<double>() <= 0)
            return "\"limit_seconds\" must be a number above 0";
        // Set only when the line has its own limit; without one the player falls back on the
        // session's.
        step.limitSeconds = line["limit_seconds"].get<double>();
    }
    return {};
}
}  // namespace

// Gives the session, or nothing with `problem` set. On success `problem` is left as it was.
std::optional<Session> LoadSession(const std::string& path, const Variables& variables,
                                   const DialogTemplate& dialog, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = "cannot be read";
        return std::nullopt;
    }
    Session session;
    session.path = path;
    std::set<std::string> written;
    std::string text;
    int lineNumber = 0;
    bool header = false;
    // Reads lineNumber at the time of the call, so the reason carries the line being read.
    auto fail = [&](const std::string& reason) {
        problem = "line " + std::to_string(lineNumber) + ": " + reason;
        return std::nullopt;
    };
    while (std::getline(in, text)) {
        ++lineNumber;
        // Blank lines are skipped but counted, so reported numbers agree with an editor's. The
        // "\r" lets files with Windows line ends through.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        Json line;
        try {
            line = Json::parse(text);
        } catch (const Json::parse_error& error) {
            return fail(std::string("not JSON: ") + error.what());
        }
        if (!header) {
            if (auto reason = ReadHeader(line, variables, session); !reason.empty())
                return fail(reason);
            header = true;
            continue;
        }
        Step step;
        step.line = lineNumber;
        // The default number is the step's index, counted from 0 for the start; a "step" field in
        // the line replaces it.
        step.number = static_cast<int>(session.steps.size());
        if (auto reason = ReadStep(line, dialog, step); !reason.empty()) return fail(reason);
        // An explicit start can only be the first step; the player performs its own start for
        // steps[0] and never passes that action to Perform.
        const bool start = FindAction(step.action)->kind == ActionKind::Start;
        if (start && !session.steps.empty()) return fail("only the first step starts the window");
        if (auto reason = CheckFiles(step.dialogs, variables, written); !reason.empty())
            return fail(reason);
        for (const Json& action : step.during)
            if (FindAction(action)->kind == ActionKind::Start)
                return fail("\"start\" cannot happen during a step");
        if (session.steps.empty() && !start) {
            // A session written by hand may leave the start out: the window
            // then must open without any box.
            Step opening;
            // The added start takes the line of the step that made it necessary, as it has none of
            // its own.
            opening.line = lineNumber;
            opening.action = {{"start", true}};
            session.steps.push_back(std::move(opening));
            // The step was numbered 0 before the start went in ahead of it, so it moves to 1. The
            // next one gets 2 from the list's size. A number written in the file is kept.
            if (!line.contains("step")) step.number = 1;
        }
        session.steps.push_back(std::move(step));
    }
    if (!header) {
        lineNumber = std::max(lineNumber, 1);
        return fail("the session is empty: it has no header line");
    }
    // A header alone is a valid session that just opens the window. There has to be at least one
    // step, since the player begins steps[0] without asking.
    if (session.steps.empty()) {
        Step opening;
        opening.line = lineNumber;
        opening.action = {{"start", true}};
        session.steps.push_back(std::move(opening));
    }
    return session;
}

Json SessionHeader(const std::optional<std::string>& devices) {
    Json header = {{"quillon_session", kFormatVersion}};
    if (devices) header["devices"] = *devices;
    return header;
}

// Empty "dialogs" and "during" are left out to keep lines short to read, and ReadStep takes both
// as optional. "expect" is written even when empty.
Json StepLine(const Step& step) {
    Json line = Json::object();
    line["step"] = step.number;
    line["action"] = step.action;
    if (!step.dialogs.empty()) line["dialogs"] = step.dialogs;
    if (!step.during.empty()) line["during"] = step.during;
    line["expect"] = step.expect;
    if (step.limitSeconds) line["limit_seconds"] = *step.limitSeconds;
    return line;
}
}  // namespace sessions

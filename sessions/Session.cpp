/*
 * Turns the text of a session into a checked Session and builds the JSON lines a writer puts back.
 * LoadSession fetches the text and ReadSession walks its lines: the first line that is not blank
 * goes to ReadHeader, later ones to ReadStep, whose result is then checked for local files and for
 * where the start stands. The checking helpers return an empty string when all is well and
 * otherwise the reason, which ReadSession prefixes with the line number before it gives up at the
 * first problem. Shape checks must come before the file checks, which index fields without testing
 * for them.
 */
#include "sessions/Session.h"

#include <filesystem>
#include <set>
#include <string_view>

#include "sessions/Actions.h"
#include "sessions/LocalPaths.h"
#include "sessions/Observation.h"
#include "sessions/SessionText.h"

namespace sessions {
namespace {
namespace fs = std::filesystem;

// Keys outside these lists are refused, so a misspelt field stops the load instead of being
// silently ignored. A new field needs its name here as well as code in ReadHeader or ReadStep.
constexpr std::string_view kHeaderKeys[] = {"quillon_session", "devices", "limit_seconds"};
constexpr std::string_view kStepKeys[] = {"step",   "action", "dialogs",
                                          "during", "expect", "limit_seconds"};
constexpr const char* kAnswers[] = {"OK", "Cancel", "Yes", "No"};

// Each kind of dialog entry: its own key and the fields it may carry.
struct DialogFields {
    // The key whose presence selects this entry; it is repeated in keys because the check for
    // unknown fields goes by keys alone.
    std::string_view kind;
    std::string_view keys[2];
};
constexpr DialogFields kDialogFields[] = {
    {"box", {"box", "answer"}},
    {"window", {"window", "answer"}},
    {"file", {"file", "path"}},
};

// A step may wait at most a day: longer than any operation, and far from
// what a clock's arithmetic could not hold.
constexpr double kMaxLimitSeconds = 86400;
// Small enough for an int, so the number can be fetched as one once WholeIn has accepted it.
constexpr int kMaxStepNumber = 1'000'000;

template <size_t N>
bool OneOf(const std::string_view (&names)[N], const std::string& key) {
    for (const std::string_view name : names)
        if (key == name) return true;
    return false;
}

// The comparison is exact, so "ok" or "yes" is refused.
bool KnownAnswer(const Json& answer) {
    if (!answer.is_string()) return false;
    for (const char* name : kAnswers)
        if (answer == name) return true;
    return false;
}

std::string CheckLimit(const Json& limit) {
    // Zero is refused and exactly 86400 is accepted. The type is tested first because
    // get<double>() throws on a value that is not a number.
    if (!limit.is_number() || !(limit.get<double>() > 0) || limit.get<double>() > kMaxLimitSeconds)
        return "\"limit_seconds\" must be a number of seconds above 0 and at most " +
               std::to_string(static_cast<int>(kMaxLimitSeconds));
    return {};
}

std::string CheckDialog(const Json& shown) {
    if (!shown.is_object()) return "a dialog must be an object";
    const DialogFields* fields = nullptr;
    // The loop runs through all kinds instead of stopping at the first match, so an entry with
    // both "box" and "window" is reported and not taken for a box.
    for (const DialogFields& candidate : kDialogFields) {
        if (!shown.contains(candidate.kind)) continue;
        if (fields != nullptr)
            return "a dialog is one of \"box\", \"file\" or \"window\", not both \"" +
                   std::string(fields->kind) + "\" and \"" + std::string(candidate.kind) + "\"";
        fields = &candidate;
    }
    if (fields == nullptr) return "a dialog must be a \"box\", a \"file\" dialog or a \"window\"";
    // With the kind settled, fields that belong to another kind are refused too: "path" in a box,
    // or "answer" in a file dialog.
    for (const auto& [key, value] : shown.items())
        if (!OneOf(fields->keys, key))
            return "unknown field \"" + key + "\" in a \"" + std::string(fields->kind) +
                   "\" dialog";
    if (fields->kind == "file") {
        if (shown["file"] != "Open" && shown["file"] != "Save As")
            return "\"file\" must be \"Open\" or \"Save As\"";
        // The key must be present even for Cancel, so a forgotten path is not mistaken for a
        // cancelled dialog. CheckFiles relies on this when it reads "path" without looking for it.
        if (!shown.contains("path") || !(shown["path"].is_string() || shown["path"].is_null()))
            return "a file dialog needs \"path\": the path chosen, or null for Cancel";
        return {};
    }
    const std::string kind(fields->kind);
    if (!shown[kind].is_string()) return "\"" + kind + "\" must be text";
    // The answer may be left out of a box or a window; only one that is given is checked.
    if (shown.contains("answer") && !KnownAnswer(shown["answer"]))
        return "an answer must be \"OK\", \"Cancel\", \"Yes\" or \"No\"";
    return {};
}

std::string CheckDialogs(const Json& dialogs) {
    if (!dialogs.is_array()) return "\"dialogs\" must be an array";
    for (const Json& shown : dialogs)
        if (auto problem = CheckDialog(shown); !problem.empty()) return problem;
    return {};
}

// The variable a written path starts with ("OUT" of "${OUT}/a.txt"), if any.
std::string LeadingVariable(const std::string& written) {
    // Searching backwards from position 0 tests the start alone, so "a/${OUT}" yields nothing. In
    // "${OUT}/a.txt" the brace is at 5, and substr(2, 3) gives "OUT". Without a closing brace the
    // result is empty.
    if (written.rfind("${", 0) != 0) return {};
    const size_t end = written.find('}');
    return end == std::string::npos ? std::string() : written.substr(2, end - 2);
}

// A hint to append to a message about a missing file or folder; empty when the path does not start
// with a variable, so the message then stands alone.
std::string FromVariable(const std::string& written) {
    const std::string name = LeadingVariable(written);
    if (name.empty()) return {};
    return " (it comes from ${" + name + "}; --set " + name + "=FOLDER names another)";
}

// The local files a session reads must be there before it starts, unless an
// earlier step of the session writes them; the folders it saves into must be
// there, as nothing in a session makes a local folder.
std::string CheckFiles(const Json& dialogs, const Variables& variables,
                       std::set<std::string>& written) {
    // Needs dialogs that passed CheckDialogs. The caller passes the same set for each step, so a
    // path saved in one step counts as present in later ones, and in later dialogs of the same
    // step. Paths are matched as expanded text: another spelling of a saved path is looked up on
    // disk instead.
    for (const Json& shown : dialogs) {
        if (!shown.contains("file") || shown["path"].is_null()) continue;
        const std::string asWritten = shown["path"].get<std::string>();
        std::string problem;
        const auto path = variables.Expand(asWritten, &problem);
        if (!path) return problem;
        if (auto why = PathProblem(*path); !why.empty()) return why + ": " + *path;
        std::error_code ec;
        if (shown["file"] == "Save As") {
            // A bare file name has an empty parent, which is_directory would refuse, so it is let
            // through.
            const fs::path folder = fs::path(*path).parent_path();
            if (!folder.empty() && !fs::is_directory(folder, ec))
                return "the folder " + folder.string() +
                       " that the session saves into is not there" + FromVariable(asWritten);
            written.insert(*path);
        } else if (!written.count(*path) && !fs::exists(*path, ec)) {
            return "the file " + *path + " that the session opens is not there" +
                   FromVariable(asWritten);
        }
    }
    return {};
}

std::string ReadHeader(const Json& line, Session& session) {
    if (!line.is_object() || !line.contains("quillon_session"))
        return "the first line must be the session's header, {\"quillon_session\": 1, ...}";
    // The format is tested before the other fields, so a session of another format is reported as
    // such and not as one with an unknown field.
    if (!WholeIn(line["quillon_session"], kFormatVersion, kFormatVersion))
        return "this session is of format " + LineText(line["quillon_session"]) +
               "; this program reads format " + std::to_string(kFormatVersion);
    for (const auto& [key, value] : line.items())
        if (!OneOf(kHeaderKeys, key)) return "unknown field \"" + key + "\" in the header";
    if (line.contains("devices")) {
        // Its variables are needed only when the list is used: a replay
        // given --devices does not read it.
        if (!line["devices"].is_string() || line["devices"].get<std::string>().empty())
            return "\"devices\" must be a path";
        session.devices = line["devices"].get<std::string>();
    }
    if (line.contains("limit_seconds")) {
        if (auto problem = CheckLimit(line["limit_seconds"]); !problem.empty()) return problem;
        session.limitSeconds = line["limit_seconds"].get<double>();
    }
    return {};
}

// Fills the step field by field, each one checked before it is stored. The caller sets the line
// and a default number beforehand, and the number is replaced only when the line carries "step".
std::string ReadStep(const Json& line, const DialogTemplate& dialog, Step& step) {
    if (!line.is_object()) return "a step must be an object";
    for (const auto& [key, value] : line.items())
        if (!OneOf(kStepKeys, key)) return "unknown field \"" + key + "\" in a step";
    if (!line.contains("action")) return "a step needs an \"action\"";
    step.action = line["action"];
    // ReadSession later looks up the kind of this action and uses the result without testing it,
    // so an action must pass here first. The same goes for those in "during".
    if (auto problem = CheckAction(step.action, dialog); !problem.empty()) return problem;
    if (line.contains("step")) {
        if (!WholeIn(line["step"], 0, kMaxStepNumber))
            return "\"step\" must be a whole number from 0 to " + std::to_string(kMaxStepNumber);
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
        if (auto problem = CheckLimit(line["limit_seconds"]); !problem.empty()) return problem;
        step.limitSeconds = line["limit_seconds"].get<double>();
    }
    return {};
}
}  // namespace

std::optional<Session> LoadSession(const std::string& path, const Variables& variables,
                                   const DialogTemplate& dialog, std::string& problem) {
    // A failure here concerns the file as a whole, so its reason carries no line number.
    const auto text = ReadSessionText(path, problem);
    if (!text) return std::nullopt;
    return ReadSession(*text, path, variables, dialog, problem);
}

std::optional<Session> ReadSession(std::string_view content, const std::string& path,
                                   const Variables& variables, const DialogTemplate& dialog,
                                   std::string& problem) {
    const auto lines = SplitLines(content, problem);
    if (!lines) return std::nullopt;
    Session session;
    session.path = path;
    std::set<std::string> written;
    // Counts blank lines too, so that messages and Step::line match what an editor shows.
    int lineNumber = 0;
    bool header = false;
    // Returns nullopt so that a caller can set the problem and leave in one statement. It captures
    // lineNumber by reference and thus reports the line reached when it is called.
    auto fail = [&](const std::string& reason) {
        problem = "line " + std::to_string(lineNumber) + ": " + reason;
        return std::nullopt;
    };
    for (const std::string& text : *lines) {
        ++lineNumber;
        // The carriage return is in the set so that an empty line ending in CR LF also counts as
        // blank.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string reason;
        const auto line = ParseLine(text, reason);
        if (!line) return fail(reason);
        if (!header) {
            if (reason = ReadHeader(*line, session); !reason.empty()) return fail(reason);
            session.headerLine = lineNumber;
            header = true;
            continue;
        }
        Step step;
        step.line = lineNumber;
        // The position is the default: a written start gets 0 and the step after it 1.
        step.number = static_cast<int>(session.steps.size());
        if (reason = ReadStep(*line, dialog, step); !reason.empty()) return fail(reason);
        const bool start = FindAction(step.action)->kind == ActionKind::Start;
        // Tested before the step is added, so a start passes only while the list is still empty.
        if (start && !session.steps.empty()) return fail("only the first step starts the window");
        if (reason = CheckFiles(step.dialogs, variables, written); !reason.empty())
            return fail(reason);
        for (const Json& action : step.during)
            if (FindAction(action)->kind == ActionKind::Start)
                return fail("\"start\" cannot happen during a step");
        // The list is empty only at the first step, so at most one start is put in here. It keeps
        // number 0 and borrows the line of the step that follows. That step was numbered 0 by
        // position and moves to 1, unless it names its own number.
        if (session.steps.empty() && !start) {
            // A session written by hand may leave the start out: the window
            // then must open without any box.
            Step opening;
            opening.line = lineNumber;
            opening.action = {{"start", true}};
            session.steps.push_back(std::move(opening));
            if (!line->contains("step")) step.number = 1;
        }
        session.steps.push_back(std::move(step));
    }
    if (!header) {
        lineNumber = std::max(lineNumber, 1);
        return fail("the session is empty: it has no header line");
    }
    // A header with no steps is a valid session that just opens the window. This keeps the rule
    // that the first step is the start.
    if (session.steps.empty()) {
        Step opening;
        opening.line = lineNumber;
        opening.action = {{"start", true}};
        session.steps.push_back(std::move(opening));
    }
    return session;
}

// Leaves the time limit out; a writer that needs another than the default adds it, as WriteSession
// does.
Json SessionHeader(const std::optional<std::string>& devices) {
    Json header = {{"quillon_session", kFormatVersion}};
    if (devices) header["devices"] = *devices;
    return header;
}

// Empty dialogs and during are left out, since ReadStep gives the same empty arrays without them.
// The number is written even where the session left it to the position, so it stays the same when
// steps are later added or removed by hand.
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

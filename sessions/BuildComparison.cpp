/*
 * Replays a session against two builds in turn and judges whether the new one behaves like the
 * old. CompareBuilds works out which output folders can be renewed for each run, then has Runner
 * start OLD and NEW once per round as child processes. Each child writes a step report, which
 * StepDots reads as it grows, both to show progress and to notice a step that hangs. The finished
 * reports are gathered into rounds, compared, printed and, on request, written as JUnit. A run
 * that cannot be prepared ends the whole comparison; a replay that breaks off is kept along with
 * its problem.
 */
#include "sessions/BuildComparison.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include "sessions/ChildProcess.h"
#include "sessions/Comparison.h"
#include "sessions/ComparisonReport.h"
#include "sessions/JUnitReport.h"
#include "sessions/RunFolders.h"
#include "sessions/StepReport.h"

namespace sessions {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kResetLimit{300};
// Beyond the steps' own limits: starting, loading the component, closing.
constexpr std::chrono::seconds kRunSlack{60};
// Beyond one step's own limit: a replay gives a step up at its limit by
// itself, unless the build holds the window in a call that never returns.
constexpr std::chrono::seconds kStepSlack{15};

struct Build {
    const char* name;  // "OLD", "NEW"
    std::string library;
};

// The variable a local path starts with ("OUT" of "${OUT}/notes.txt").
std::optional<std::string> LeadingVariable(const std::string& path) {
    // Only a variable at the very start counts: "${OUT}/notes.txt" gives OUT, while "/tmp/${OUT}"
    // gives nothing.
    if (path.rfind("${", 0) != 0) return std::nullopt;
    const size_t end = path.find('}');
    if (end == std::string::npos) return std::nullopt;
    // In "${OUT}/notes.txt" the brace is at index 5, so 5 - 2 = 3 characters are taken from index
    // 2.
    return path.substr(2, end - 2);
}

// The --set variables the session saves files under, and what it saves
// elsewhere (which every run then shares).
void SavedInto(const ComparisonRequest& request, std::vector<RunFolders::Saved>& saved,
               std::vector<std::string>& shared) {
    // given holds the --set names, taken the variables already put in saved, and warned the
    // folders already reported, so each variable and each folder is listed once.
    std::set<std::string> given, taken, warned;
    for (const auto& [name, value] : request.sets) given.insert(name);
    for (const Step& step : request.session->steps)
        for (const Json& dialog : step.dialogs) {
            // Other dialogs, and a Save As whose path is not text, say nothing about where files
            // go.
            if (dialog.value("file", "") != "Save As" || !dialog["path"].is_string()) continue;
            const std::string path = dialog["path"].get<std::string>();
            const auto variable = LeadingVariable(path);
            if (variable && given.count(*variable)) {
                // Expand's result is used without a test, so request.variables must define each
                // name that appears in request.sets.
                if (taken.insert(*variable).second)
                    saved.push_back({*variable, *request.variables.Expand("${" + *variable + "}")});
                continue;
            }
            const auto expanded = request.variables.Expand(path);
            // A path that cannot be expanded is reported as it is written in the session.
            const std::string folder = fs::path(expanded.value_or(path)).parent_path().string();
            if (warned.insert(folder).second)
                shared.push_back("step " + std::to_string(step.number) + " saves into " + folder +
                                 ", which no --set variable holds");
        }
    // Later values of one name override earlier ones, as in a replay.
    for (RunFolders::Saved& one : saved)
        for (const auto& [name, value] : request.sets)
            if (name == one.variable) one.folder = value;
}

// Adds up the steps' limits, taking the session's where a step has none, and then the slack. Three
// steps under a session limit of 10 s, one of them with its own 30 s, give 10 + 10 + 30 + 60 = 110
// s.
std::chrono::milliseconds RunLimit(const Session& session) {
    double seconds = 0;
    for (const Step& step : session.steps)
        seconds += step.limitSeconds.value_or(session.limitSeconds);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::duration<double>(seconds)) +
           kRunSlack;
}

// Returns the last lines indented for the console, or an empty string when the log is missing or
// empty.
std::string LogTail(const fs::path& log, size_t lines = 8) {
    std::ifstream in(log);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string tail;
    // The sizes are compared before subtracting because size_t cannot go below zero: 10 lines
    // start at index 2, 3 lines at index 0.
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        tail += "    | " + all[i] + "\n";
    return tail;
}

// With std::fixed the precision counts decimals, so 1536 gives "1.5 KiB". Below 1024 the plain
// count is written.
std::string Bytes(std::uintmax_t bytes) {
    std::ostringstream text;
    text.precision(1);
    if (bytes >= 1024 * 1024)
        text << std::fixed << bytes / (1024.0 * 1024.0) << " MiB";
    else if (bytes >= 1024)
        text << std::fixed << bytes / 1024.0 << " KiB";
    else
        text << bytes << " bytes";
    return text.str();
}

// Stream formatting drops trailing zeros: 1.5 stays "1.5" and 25.0 becomes "25", where
// std::to_string would write six decimals.
std::string Number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// A dot on the terminal for each step a running replay has ended: each line
// of its report after the header, read as it grows.
class StepDots {
  public:
    StepDots(fs::path report, std::ostream& out) : report_(std::move(report)), out_(out) {}
    // Reads only what was added since the last call. A report that does not exist yet or has not
    // grown is no error, since the child may still be starting.
    void Tick() {
        std::error_code ec;
        const auto size = fs::file_size(report_, ec);
        if (ec || size <= read_) return;
        std::ifstream in(report_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(read_));
        // read_ moves with each byte, but a line counts only at its newline, so one caught half
        // written is counted once, when its end arrives.
        for (char c; in.get(c);) {
            ++read_;
            if (c != '\n') continue;
            if (lines_++ > 0) out_ << '.';
            // Each finished line restarts the clock, the header too, so once the header is there
            // the start-up time no longer counts against the first step.
            since_ = Clock::now();
        }
        out_ << std::flush;
    }
    // Steps the report holds so far, and since when it has held that many.
    size_t Ended() const { return lines_ > 0 ? lines_ - 1 : 0; }
    Clock::time_point Since() const { return since_; }

  private:
    fs::path report_;
    std::ostream& out_;
    std::uintmax_t read_ = 0;
    size_t lines_ = 0;
    // Set at construction, so a child that never writes a line is timed as well.
    Clock::time_point since_ = Clock::now();
};

// Makes one run at a time for CompareBuilds. It holds references, so the request, the folders and
// both streams must outlive it.
struct Runner {
    const ComparisonRequest& request;
    RunFolders& folders;
    std::ostream& out;
    std::ostream& err;
    // The --set variables whose value Run replaces by a folder of its own.
    std::vector<std::string> savedVariables;

    // The tester's command that brings real devices back to their start.
    bool Reset(const Build& build, int round) {
        if (request.reset.empty()) return true;
        const fs::path log = folders.Root() / "reset.log";
        std::error_code ec;
        // RunChild appends to its log, so without this LogTail could show lines of an earlier
        // reset.
        fs::remove(log, ec);
        ChildSpec spec;
        spec.argv = {"/bin/sh", "-c", request.reset};
        spec.environment = {{"QUILLON_BUILD", std::string(build.name)},
                            {"QUILLON_COMPONENT", build.library},
                            {"QUILLON_ROUND", std::to_string(round + 1)}};
        spec.log = log;
        spec.limit = kResetLimit;
        const ChildExit exit = RunChild(spec);
        if (exit.Ok()) return true;
        // An interruption is not the command's failure; CompareBuilds reports it once for the
        // whole comparison.
        if (exit.kind != ChildExit::Kind::Interrupted)
            err << "\nquillon: the reset command failed before the " << build.name
                << " run of round " << round + 1 << " (" << exit.Describe()
                << "): the runs would not start from the same devices\n"
                << LogTail(log);
        return false;
    }

    // Prepares the folders, resets the devices, replays the session once and gathers the result.
    // No value makes CompareBuilds stop; a replay that fails or breaks off still comes back as a
    // BuildRun, with problem set.
    std::optional<BuildRun> Run(const Build& build, int round) {
        out << "round " << round + 1 << "/" << request.rounds << "  " << build.name << "  "
            << std::flush;
        if (auto why = folders.PrepareRun(); !why.empty()) {
            err << "\nquillon: " << why << "\n";
            return std::nullopt;
        }
        if (!Reset(build, round)) return std::nullopt;
        // Rounds count from 0 inside and from 1 in names: the first OLD run writes
        // OLD-1.steps.jsonl and OLD-1.log.
        const std::string tag = std::string(build.name) + "-" + std::to_string(round + 1);
        const fs::path report = folders.Root() / (tag + ".steps.jsonl");
        const fs::path log = folders.Root() / (tag + ".log");
        ChildSpec spec;
        spec.argv = {request.program, "--replay",      request.sessionPath, "--component",
                     build.library,   "--step-report", report.string()};
        if (const auto list = folders.DeviceList()) {
            spec.argv.push_back("--devices");
            spec.argv.push_back(list->string());
        }
        for (const auto& [name, value] : request.sets) {
            // A variable that files are saved under is pointed at the folder RunFolders keeps for
            // it instead of the tester's own. Other values pass through unchanged.
            const bool fresh = std::find(savedVariables.begin(), savedVariables.end(), name) !=
                               savedVariables.end();
            spec.argv.push_back("--set");
            spec.argv.push_back(name + "=" + (fresh ? folders.SavedFolder(name).string() : value));
        }
        spec.environment = {{"TMPDIR", folders.TempFolder().string()},
                            {"XDG_STATE_HOME", folders.StateFolder().string()}};
        spec.log = log;
        // Bounds the run as a whole; the stuck test below can act much earlier when a single step
        // hangs.
        spec.limit = RunLimit(*request.session);
        StepDots dots(report, out);
        // A step that runs well past its own limit holds a window the build
        // will not give back: the run is ended there, not after every step's
        // limit has passed.
        const Session& session = *request.session;
        std::string stuckAt;
        // RunChild calls this between polls. The captured locals stay valid because RunChild
        // returns before they go out of scope.
        spec.stuck = [&] {
            // The number of ended steps is also the index of the one in progress: with 2 ended,
            // steps[2] is running.
            const size_t at = dots.Ended();
            // Once all steps have ended, only the limit of the whole run covers the closing.
            if (at >= session.steps.size()) return false;
            const Step& step = session.steps[at];
            // A step with a limit of 10 s gets 10 + 15 = 25 s from the last finished line of the
            // report.
            const auto allowed =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    step.limitSeconds.value_or(session.limitSeconds))) +
                kStepSlack;
            if (Clock::now() - dots.Since() <= allowed) return false;
            // Also marks that this test ended the run: RunChild returns TimedOut both for a stuck
            // child and for one past its limit.
            stuckAt = "step " + std::to_string(step.number) + " did not end within " +
                      Number(std::chrono::duration<double>(allowed).count()) +
                      " s, its limit and " + std::to_string(kStepSlack.count()) +
                      " s more: the run was stopped there";
            return true;
        };
        const auto started = Clock::now();
        const ChildExit exit = RunChild(spec, [&] { dots.Tick(); });
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (exit.kind == ChildExit::Kind::Interrupted) return std::nullopt;

        BuildRun result;
        // An unreadable report leaves steps empty. The first cause found below becomes the
        // problem: a stuck step, then an unexpected exit, then missing steps.
        if (auto steps = ReadStepReport(report.string())) result.steps = std::move(*steps);
        // A replay ends with 0 or 1; anything else is the run breaking.
        if (!stuckAt.empty())
            result.problem = stuckAt;
        else if (!exit.Ok(0) && !exit.Ok(1))
            result.problem = "the run ended with " + exit.Describe();
        else if (result.steps.size() < request.session->steps.size())
            result.problem =
                "the run ended after " + std::to_string(result.steps.size()) + " steps";
        // Counts reported steps only; missing ones show in the "of" part of the line.
        int failing = 0;
        for (const StepOutcome& step : result.steps)
            failing += step.status != StepOutcome::Status::Passed;
        std::ostringstream time;
        time.precision(1);
        time << std::fixed << seconds;
        out << " " << result.steps.size();
        if (result.steps.size() < request.session->steps.size())
            out << " of " << request.session->steps.size();
        out << " steps, " << time.str() << " s, ";
        if (failing == 0)
            out << "all as recorded\n";
        else
            out << failing << " not as recorded\n";
        if (!result.problem.empty()) out << "    " << result.problem << "\n" << LogTail(log);
        return result;
    }
};
}  // namespace

// Returns 0 when every verdict passed, 1 when one did not, 2 when the folders, a run or the JUnit
// report failed, and 130 after an interruption.
int CompareBuilds(const ComparisonRequest& request, std::ostream& out, std::ostream& err) {
    std::vector<RunFolders::Saved> saved;
    std::vector<std::string> shared;
    SavedInto(request, saved, shared);
    std::string problem;
    std::optional<fs::path> list;
    if (request.deviceList) list = fs::absolute(*request.deviceList);
    auto folders = RunFolders::Make(list, saved, problem);
    if (!folders) {
        err << "quillon: " << problem << "\n";
        return 2;
    }
    const std::string name = fs::path(request.sessionPath).filename().string();
    out << "Comparing builds on " << name << " (" << request.session->steps.size() << " steps), "
        << request.rounds << (request.rounds == 1 ? " round" : " rounds") << "\n"
        << "  OLD " << request.baseline << "\n"
        << "  NEW " << request.component << "\n";
    if (list)
        out << "  each run on fresh copies of the " << folders->DeviceFolders()
            << " device folders of " << list->string();
    else
        out << "  no simulated device list: the runs use the devices this machine has";
    for (const RunFolders::Saved& one : saved) out << "; ${" << one.variable << "} fresh too";
    out << " (" << Bytes(folders->CopiedBytes()) << " copied each run)\n";
    for (const std::string& note : shared)
        err << "quillon: warning: " << note << ": every run writes there, so runs may see each "
            << "other's files\n";
    if (!list && request.reset.empty())
        err << "quillon: warning: without --reset COMMAND nothing brings the devices back between "
               "runs: runs may see each other's changes\n";

    // A report left from an earlier comparison would speak for this one if it broke off.
    if (!request.junit.empty()) {
        std::error_code ec;
        fs::remove(request.junit, ec);
    }
    // Must live through the loop: Interrupted reports nothing without a watch, and RunChild relies
    // on it to stop a child.
    InterruptWatch interrupts;
    std::vector<std::string> savedVariables;
    for (const RunFolders::Saved& one : saved) savedVariables.push_back(one.variable);
    Runner runner{request, *folders, out, err, savedVariables};
    std::vector<Round> rounds;
    const Build old{"OLD", request.baseline};
    const Build neu{"NEW", request.component};
    for (int r = 0; r < request.rounds; ++r) {
        Round round;
        // Alternating the builds within each round lets a machine that slows down over time affect
        // both about alike.
        for (const Build* build : {&old, &neu}) {
            auto run = runner.Run(*build, r);
            // Rounds already finished are dropped here: no table or report is made from part of
            // the runs.
            if (!run) {
                if (InterruptWatch::Interrupted()) err << "\nquillon: interrupted\n";
                // 130 is the shell convention for an end by SIGINT, 128 + 2; SIGTERM gives the
                // same code here.
                return InterruptWatch::Interrupted() ? 130 : 2;
            }
            (build == &old ? round.oldRun : round.newRun) = std::move(*run);
        }
        rounds.push_back(std::move(round));
    }

    SlowDownRule rule;
    rule.ratio = request.slower;
    const auto verdicts = CompareRuns(*request.session, rounds, request.variables, rule);
    PrintComparison(out, verdicts, rule, rounds.size());
    if (!request.junit.empty()) {
        RunOutcome report = ComparisonOutcome(name, verdicts);
        report.properties = {{"old_component", request.baseline},
                             {"new_component", request.component},
                             {"rounds", std::to_string(request.rounds)},
                             {"slower", Number(request.slower)}};
        for (const StepOutcome& step : report.steps) report.seconds += step.seconds;
        // A failed write outranks the verdicts, so 0 or 1 also tells the caller that a requested
        // report was written.
        if (!WriteJUnitReport(request.junit, report)) {
            err << "quillon: cannot write the report " << request.junit << "\n";
            return 2;
        }
    }
    for (const StepVerdict& v : verdicts)
        if (!v.Passed()) return 1;
    return 0;
}
}  // namespace sessions

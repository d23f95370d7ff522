/*
 * Turns the parsed command line into a recording, a replay or a comparison of two builds, and
 * returns the exit code. Take copies the line into a Request, then Record or Replay checks what it
 * names before any backend is made. Both wrap the real backend in a FrontBackend, with a Recorder
 * or a Player behind it, and run the application's own InitInstance while that wrapper is
 * installed. The checking helpers return the reason as text, and an empty string means there is
 * none. A request that is refused returns 2, while a finished plain replay returns 0 or 1 by its
 * outcome.
 */
#include "sessions/CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/NoWindow.h"
#include "component/MobileDevice.h"
#include "component/UnderTest.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "sessions/BuildComparison.h"
#include "sessions/ComparisonOptions.h"
#include "sessions/ComponentChoice.h"
#include "sessions/FrontBackend.h"
#include "sessions/JUnitReport.h"
#include "sessions/LocalPaths.h"
#include "sessions/Player.h"
#include "sessions/Recorder.h"
#include "sessions/SessionUpdate.h"
#include "sessions/StepReport.h"

namespace sessions {
namespace {
namespace fs = std::filesystem;

// Applies to --show without --pace; a replay without --show has no pause at all.
constexpr double kDefaultPaceSeconds = 0.5;
constexpr double kMaxPaceSeconds = 60;

constexpr const char* kUsage =
    "usage: quillon --record FILE [--devices LIST] [--component LIBRARY] [--set NAME=VALUE]...\n"
    "       quillon --replay FILE [--component LIBRARY] [--devices LIST] [--set NAME=VALUE]...\n"
    "                             [--junit REPORT] [--fail-fast] [--show [--pace SECONDS]]\n"
    "                             [--update NEW_SESSION] [--step-report FILE]\n"
    "       quillon --replay FILE --component NEW --baseline OLD [--rounds N] [--slower R]\n"
    "                             [--reset COMMAND] [--junit REPORT] [--set NAME=VALUE]...\n";

// An empty string in a field means the option was not given. Take refuses options with an empty
// value, so the code further on can test a field with empty() and need not ask the line again.
struct Request {
    bool record = false;
    std::string session;
    std::string component;
    std::string devices;
    std::string junit;
    std::string pace;
    std::string trace;  // main writes the trace; it is only understood here
    std::vector<std::pair<std::string, std::string>> sets;
    bool failFast = false;
    bool show = false;
    // The program's own path, for Qt; every argument was taken already.
    const char* program = "quillon";
    // Comparing two builds, and writing the session anew.
    std::string baseline, rounds, slower, reset, update, stepReport;
};

// Options that take a value.
struct ValueOption {
    const char* name;
    std::string Request::*field;
};
// Take walks this table twice: once to fill the fields, once to list the given options for
// CheckComparison. An option added here is therefore copied, refused when empty and passed to that
// check without further code, but it needs a string field in Request.
constexpr ValueOption kValueOptions[] = {
    {"--component", &Request::component},
    {"--devices", &Request::devices},
    {"--junit", &Request::junit},
    {"--pace", &Request::pace},
    {"--baseline", &Request::baseline},
    {"--rounds", &Request::rounds},
    {"--slower", &Request::slower},
    {"--reset", &Request::reset},
    {"--update", &Request::update},
    {"--step-report", &Request::stepReport},
    {"--trace", &Request::trace},
};

struct FlagOption {
    const char* name;
    bool Request::*field;
};
constexpr FlagOption kFlagOptions[] = {
    {"--fail-fast", &Request::failFast},
    {"--show", &Request::show},
};

// For a line that is wrong in itself, so the usage text follows the reason. Unusable returns the
// same 2 but leaves the usage out, since reading it would not help there.
int Refuse(const std::string& reason) {
    std::cerr << "quillon: " << reason << "\n" << kUsage;
    return 2;
}

// The command line was right, but what it names cannot be used.
int Unusable(const std::string& reason) {
    std::cerr << "quillon: " << reason << "\n";
    return 2;
}

// What the parsed line asks of a session; the reason when it cannot be taken.
// Where each option belongs was settled when the line was parsed.
std::string Take(const cmdline::CommandLine& line, Request& request) {
    // --record decides the mode: when it is present the session file is read from its value,
    // otherwise from that of --replay.
    request.record = line.Has("--record");
    const char* mode = request.record ? "--record" : "--replay";
    request.session = line.Value(mode).value_or("");
    if (request.session.empty()) return std::string(mode) + " needs a session file";
    for (const std::string& assignment : line.Values("--set")) {
        std::string variable, text;
        if (!ParseAssignment(assignment, variable, text))
            return "--set needs NAME=VALUE (a name of letters, digits and _)";
        request.sets.emplace_back(variable, text);
    }
    for (const ValueOption& option : kValueOptions) {
        if (!line.Has(option.name)) continue;
        const auto given = line.Value(option.name);
        if (!given || given->empty()) return std::string(option.name) + " needs a value";
        request.*option.field = *given;
    }
    // Flags are assigned whether given or not, so this has no refusal of its own.
    for (const FlagOption& option : kFlagOptions) request.*option.field = line.Has(option.name);
    if (!request.pace.empty() && !request.show) return "--pace belongs to --show";
    // The names are collected from the filled fields, not from the line, so the list holds just
    // the options of the two tables that took effect. --set and the mode options are not in it.
    std::vector<std::string> given;
    for (const ValueOption& option : kValueOptions)
        if (!(request.*option.field).empty()) given.push_back(option.name);
    for (const FlagOption& option : kFlagOptions)
        if (request.*option.field) given.push_back(option.name);
    return CheckComparison(given);
}

Variables MakeVariables(const Request& request) {
    Variables variables;
    if (const char* home = std::getenv("HOME"); home && *home) variables.Set("HOME", home);
    std::error_code ec;
    // SESSION is the folder of the session file, absolute and with the dots resolved by text
    // alone: "../s/a.json" named from /work gives /work/../s and then /s.
    variables.Set("SESSION",
                  fs::absolute(request.session, ec).parent_path().lexically_normal().string());
    for (const auto& [name, value] : request.sets) variables.Set(name, value);
    return variables;
}

void StartApplication(CWinApp& app) {
    ui::SetResources(&QuillonResources());
    QCoreApplication::setApplicationVersion(kVersionString);
    // Boxes carry the name the program is known by, as the window's do.
    app.SetAppNameFromPath("Quillon");
}

std::string Plural(size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The component reads its simulated devices from the list this names.
std::string UseDeviceList(const std::string& list) {
    // Without a list the environment stays as it is, so a TESSARO_DEVICES inherited from the
    // caller remains in force. A given list replaces it, as an absolute path that keeps its
    // meaning whatever the working directory becomes.
    if (list.empty()) return {};
    if (auto why = PathProblem(list); !why.empty()) return "the device list: " + why;
    std::error_code ec;
    if (!fs::exists(list, ec)) return "the device list " + list + " is not there";
    if (!fs::is_regular_file(list, ec)) return "the device list " + list + " is not a regular file";
    ::setenv("TESSARO_DEVICES", fs::absolute(list, ec).c_str(), 1);
    return {};
}

// A file the run is to write: its folder must be there, and what is there
// under its name must be a file.
std::string WritableFile(const std::string& path, const std::string& what) {
    if (auto why = PathProblem(path); !why.empty()) return what + ": " + why;
    std::error_code ec;
    // Made absolute first because a bare name such as "report.xml" has an empty parent path, which
    // would fail the folder test; this way its parent is the working directory.
    const fs::path folder = fs::absolute(path, ec).parent_path();
    if (!fs::is_directory(folder, ec))
        return "the folder " + folder.string() + " for " + what + " " + path + " is not there";
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
        return what + " " + path + " is not a regular file";
    return {};
}

// Tells whether two paths lead to one file. The equivalent call recognises links, but it needs
// files that exist; for an output not yet written the answer comes from comparing the resolved
// paths.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Seconds between the actions of a watched replay.
std::optional<double> Pace(const Request& request, std::string& problem) {
    if (request.pace.empty()) return request.show ? kDefaultPaceSeconds : 0.0;
    double seconds = -1;
    const char* begin = request.pace.c_str();
    const auto [end, error] = std::from_chars(begin, begin + request.pace.size(), seconds);
    // The whole text must be used up, so "1.5" is taken and "2s" is refused because parsing stops
    // at the s. Writing !(seconds >= 0) instead of seconds < 0 also refuses "nan", which
    // from_chars accepts and which fails every ordered comparison. Exactly 60 is still allowed.
    if (error != std::errc() || end != begin + request.pace.size() || !(seconds >= 0) ||
        seconds > kMaxPaceSeconds) {
        problem = "--pace needs a number of seconds from 0 to " +
                  std::to_string(static_cast<int>(kMaxPaceSeconds));
        return std::nullopt;
    }
    return seconds;
}

// Records a session in the real window and returns 0 once InitInstance has come back. The file is
// created only after the paths, the device list, the component and the display have been checked,
// so a refusal by one of those leaves no empty session file that would block the next attempt.
int Record(const Request& request, CWinApp& app) {
    // What the line names is checked before the window opens.
    std::error_code ec;
    if (auto why = WritableFile(request.session, "the session file"); !why.empty())
        return Unusable(why);
    if (fs::exists(request.session, ec))
        return Unusable("the session file " + request.session +
                        " is there already: record into a new file, or remove that one first");
    // The session's header names the list, and a session file is UTF-8.
    const char* inherited = std::getenv("TESSARO_DEVICES");
    // The inherited value is copied into a string here, ahead of UseDeviceList, which may replace
    // the variable. Both lists are tested, even when --devices is about to override the inherited
    // one.
    for (const std::string& list : {request.devices, std::string(inherited ? inherited : "")})
        if (!IsUtf8(list))
            return Unusable("the device list's path is not UTF-8, which a session cannot hold: " +
                            list);
    if (auto why = UseDeviceList(request.devices); !why.empty()) return Unusable(why);
    std::optional<std::string> devices;
    // Read back from the environment after UseDeviceList, so the recorder gets the list in force:
    // the absolute path of --devices, or else the inherited value as it stands. An empty variable
    // counts as no list.
    if (const char* list = std::getenv("TESSARO_DEVICES"); list && *list) devices = list;
    ComponentChoice component;
    if (!request.component.empty())
        if (auto why = component.Use(request.component); !why.empty()) return Unusable(why);
    if (const auto problem = QtBackend::DisplayProblem())
        return Unusable("cannot open the window to record in: " + *problem + "\n" +
                        cmdline::HowToRunWithoutWindow(cmdline::WindowUse::Record));
    // Made here and now, so that no other file is replaced.
    const int created =
        ::open(request.session.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL makes the open fail if the name was taken since the exists test above. It also fails
    // on a link that points nowhere, which exists reports as absent.
    if (created < 0) return Unusable("cannot write the session file " + request.session);
    ::close(created);
    std::ofstream out(request.session, std::ios::trunc);
    if (!out) return Unusable("cannot write the session file " + request.session);

    // Qt keeps references to argc and argv, so both are declared before the backend and outlive
    // it. They carry the program's path alone, which keeps the session options away from Qt's own
    // parsing.
    int argc = 1;
    char* argv[] = {const_cast<char*>(request.program), nullptr};
    QtBackend backend(argc, argv);
    StartApplication(app);
    Recorder recorder(out, MakeVariables(request), devices);
    const std::string name = fs::path(request.session).filename().string();
    recorder.OnStarted([&](CDialog& dialog) {
        if (DialogWindow* window = QtBackend::WindowOf(dialog))
            window->setWindowTitle(window->windowTitle() + " - recording " +
                                   QString::fromStdString(name));
    });
    FrontBackend front(backend, recorder);
    ui::SetBackend(&front);
    ui::SetEventWatcher(&recorder);
    app.InitInstance();
    // The watcher and the front are locals that were installed by address, so they are taken out
    // again before the end of this function destroys them.
    ui::SetEventWatcher(nullptr);
    ui::SetBackend(&backend);
    std::cout << "Session recorded in " << request.session << "\n";
    return 0;
}

// The first number is the steps that have an outcome and the second the steps in the session, so a
// run that stopped early shows it: "a.json: 3 of 5 steps run, 2 passed, 1 failed, 0 errors".
void PrintSummary(const RunOutcome& run, size_t planned) {
    std::cout << run.session << ": " << run.steps.size() << " of " << Plural(planned, "step")
              << " run, " << run.Count(StepOutcome::Status::Passed) << " passed, "
              << run.Count(StepOutcome::Status::Failed) << " failed, "
              << Plural(run.Count(StepOutcome::Status::Error), "error") << "\n";
}

// A replay refused after its report was named: a report of an earlier run
// is removed, so that none stays behind looking current.
class Refusal {
  public:
    void ReportTo(std::string path) { report_ = std::move(path); }
    // Without a preceding ReportTo this only prints the reason and returns 2. A failed removal is
    // ignored, as the refusal itself matters more.
    int operator()(const std::string& reason) const {
        std::error_code ec;
        if (!report_.empty() && fs::is_regular_file(report_, ec)) fs::remove(report_, ec);
        return Unusable(reason);
    }

  private:
    std::string report_;
};

int Replay(const Request& request, CWinApp& app) {
    Refusal refuse;
    // The order matters: ReportTo is called only once the path has proved to be a usable file name
    // and not the session. Until then refusals go through Unusable, because refuse would delete
    // the file named, which could be the session itself.
    if (!request.junit.empty()) {
        if (auto why = WritableFile(request.junit, "the report"); !why.empty())
            return Unusable(why);
        if (SameFile(request.junit, request.session))
            return Unusable("the report " + request.junit + " would replace the session itself");
        refuse.ReportTo(request.junit);
    }
    if (!request.stepReport.empty()) {
        if (auto why = WritableFile(request.stepReport, "the step report"); !why.empty())
            return refuse(why);
        if (SameFile(request.stepReport, request.session))
            return refuse("the step report " + request.stepReport +
                          " would replace the session itself");
    }
    // Each file the run writes is a file of its own: one written over another
    // would leave neither.
    const std::pair<const std::string*, const char*> outputs[] = {
        {&request.junit, "--junit"},
        {&request.stepReport, "--step-report"},
        {&request.update, "--update"}};
    // Compares each pair once, here 0 with 1, 0 with 2 and 1 with 2, and skips outputs that were
    // not asked for.
    for (size_t a = 0; a < std::size(outputs); ++a)
        for (size_t b = a + 1; b < std::size(outputs); ++b)
            if (!outputs[a].first->empty() && !outputs[b].first->empty() &&
                SameFile(*outputs[a].first, *outputs[b].first))
                return refuse(std::string(outputs[a].second) + " and " + outputs[b].second +
                              " name the same file " + *outputs[b].first);
    const Variables variables = MakeVariables(request);
    std::string problem;
    const auto session = LoadSession(request.session, variables, kMainTemplate, problem);
    if (!session) return refuse(request.session + ": " + problem);
    // --devices wins over the list in the session's header. If neither names one, devices stays
    // empty and UseDeviceList leaves the environment alone.
    std::string devices = request.devices;
    // The header's list, and the variables in it, matter only when it is used.
    if (devices.empty() && session->devices) {
        const auto expanded = variables.Expand(*session->devices, &problem);
        if (!expanded)
            return refuse(request.session + ": line " + std::to_string(session->headerLine) + ": " +
                          problem);
        devices = *expanded;
    }
    // A comparison leaves here, before this process changes its own device list or chooses a
    // component. The list is handed to FillComparison instead, and the result of CompareBuilds
    // becomes the exit code.
    if (!request.baseline.empty()) {
        ComparisonRequest comparison;
        comparison.sessionPath = request.session;
        // Borrowed, not copied: the session is a local of Replay and lives until CompareBuilds has
        // returned.
        comparison.session = &*session;
        comparison.variables = variables;
        comparison.sets = request.sets;
        comparison.component = request.component;
        comparison.baseline = request.baseline;
        comparison.junit = request.junit;
        comparison.reset = request.reset;
        if (auto why = FillComparison(comparison, devices, request.rounds, request.slower);
            !why.empty())
            return refuse(why);
        if (auto why = CheckComparisonBuilds(comparison); !why.empty()) return refuse(why);
        return CompareBuilds(comparison, std::cout, std::cerr);
    }
    if (auto why = CheckUpdateTarget(request.update, request.session); !why.empty())
        return refuse(why);
    if (auto why = UseDeviceList(devices); !why.empty()) return refuse(why);
    ComponentChoice component;
    if (!request.component.empty())
        if (auto why = component.Use(request.component); !why.empty()) return refuse(why);
    const auto pace = Pace(request, problem);
    if (!pace) return refuse(problem);

    // Qt keeps these for as long as it runs.
    int qtArgc = 1;
    char* qtArgv[] = {const_cast<char*>(request.program), nullptr};
    std::unique_ptr<ui::Backend> backend;
    // The two modes differ in how play is queued: on Qt's event loop with --show, on the headless
    // backend's own queue otherwise. The Player is given just the function and need not know
    // which.
    std::function<void(std::function<void()>)> schedule;
    std::function<void()> beforeAction;
    // Stays null with --show, and the later tests on it pick out the headless case. It is a plain
    // view of the object that backend owns after the move below.
    HeadlessBackend* headless = nullptr;
    if (request.show) {
        if (const auto why = QtBackend::DisplayProblem())
            return refuse("--show: Quillon cannot open its window: " + *why + "\n" +
                          cmdline::HowToRunWithoutWindow(cmdline::WindowUse::ShowReplay));
        backend = std::make_unique<QtBackend>(qtArgc, qtArgv);
        schedule = [](std::function<void()> play) { QTimer::singleShot(0, std::move(play)); };
        // The window goes on painting while the watcher takes in each step.
        if (*pace > 0)
            beforeAction = [ms = static_cast<int>(*pace * 1000)] {
                // The nested loop holds the player back until the timer quits it, while events are
                // still handled: a pace of 0.5 gives 500 ms. With a pace of 0 beforeAction stays
                // empty.
                QEventLoop wait;
                QTimer::singleShot(ms, &wait, &QEventLoop::quit);
                wait.exec();
            };
    } else {
        auto own = std::make_unique<HeadlessBackend>();
        headless = own.get();
        schedule = [headless](std::function<void()> play) { headless->Post(std::move(play)); };
        backend = std::move(own);
    }
    // A report of an earlier run would speak for this one if this one broke
    // off (a build under test that crashes): it goes before the first step.
    if (!request.junit.empty()) {
        std::error_code ec;
        if (fs::is_regular_file(request.junit, ec)) fs::remove(request.junit, ec);
    }
    StartApplication(app);
    std::cout << "Replaying " << request.session << ": " << Plural(session->steps.size(), "step")
              << "\n";
    // The build under test, as the creation about to come will find it.
    com::ServerLoad underTest = com::LoadInprocServer(CLSID_MobileDevice);
    // The same record serves the line printed next and the report's properties after the run, so
    // the source is replaced before either is made.
    if (!request.component.empty()) underTest.registration = "the --component option";
    std::cout << "Component under test: " << ComponentLine(DescribeComponent(underTest)) << "\n";
    // Declared outside the block so that it outlives the player. The block ends the front, the
    // player and the step report writer before the summary and the reports are written.
    RunOutcome outcome;
    {
        std::optional<StepReportWriter> steps;
        if (!request.stepReport.empty()) {
            steps.emplace(request.stepReport, fs::path(request.session).filename().string(),
                          session->steps.size());
            if (!steps->Ok()) return refuse("cannot write the step report " + request.stepReport);
        }
        // Counts the steps that have ended and gives each its index from 0 in the step report: the
        // first is written as 0, then the count goes up. It and the writer precede the player,
        // whose callback refers to both.
        size_t ended = 0;
        Player player(*session, variables,
                      {request.failFast, &std::cout, beforeAction,
                       [&](const StepOutcome& step) {
                           if (steps) steps->Write(ended, step);
                           ++ended;
                       }},
                      schedule);
        if (headless)
            headless->SetFailureHandler(
                [&](const std::string& what) { player.BackendFailure(what); });
        FrontBackend front(*backend, player);
        ui::SetBackend(&front);
        app.InitInstance();
        ui::SetBackend(backend.get());
        // The handler set above refers to the player, so it is swapped for one that does nothing
        // before the player is destroyed at the end of the block.
        if (headless) headless->SetFailureHandler([](const std::string&) {});
        outcome = player.Outcome();
    }
    outcome.properties = ComponentProperties(underTest);
    PrintSummary(outcome, session->steps.size());
    // Written before any update, so --update does not cost the run its report. If it cannot be
    // written the result is 2, whatever the steps did, and no update follows.
    if (!request.junit.empty() && !WriteJUnitReport(request.junit, outcome)) {
        std::cerr << "quillon: cannot write the report " << request.junit << "\n";
        return 2;
    }
    // With --update the exit code is that of WriteUpdate, and the test on passed steps below is
    // not reached.
    if (!request.update.empty())
        return WriteUpdate(request.update, *session, outcome, std::cout, std::cerr);
    // The count is tested as well because a run can break off without a failed step: 3 passed
    // steps out of 5 return 1, not 0.
    return outcome.AllPassed() && outcome.steps.size() == session->steps.size() ? 0 : 1;
}
}  // namespace

std::optional<int> RunSessionFront(const cmdline::CommandLine& line, const char* program,
                                   CWinApp& app) {
    if (!line.Has("--record") && !line.Has("--replay")) return std::nullopt;
    Request request;
    // The values are read from the line again, since Take may have stopped before it filled the
    // request. The removal needs a --replay file, so a refused recording deletes nothing, and a
    // report path that is the session is left alone too.
    if (auto problem = Take(line, request); !problem.empty()) {
        // A replay refused for its line leaves no earlier report looking
        // current either, once that report is plainly one.
        const std::string report = line.Value("--junit").value_or("");
        const std::string session = line.Value("--replay").value_or("");
        std::error_code ec;
        if (!report.empty() && !session.empty() && WritableFile(report, "the report").empty() &&
            !SameFile(report, session) && fs::is_regular_file(report, ec))
            fs::remove(report, ec);
        return Refuse(problem);
    }
    request.program = program;
    return request.record ? Record(request, app) : Replay(request, app);
}
}  // namespace sessions

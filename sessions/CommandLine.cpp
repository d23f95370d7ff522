#include "sessions/CommandLine.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/WinApp.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "sessions/ComponentChoice.h"
#include "sessions/FrontBackend.h"
#include "sessions/JUnitReport.h"
#include "sessions/Player.h"
#include "sessions/Recorder.h"

namespace sessions {
namespace {
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: quillon --record FILE [--devices LIST] [--component LIBRARY] [--set NAME=VALUE]...\n"
    "       quillon --replay FILE [--component LIBRARY] [--devices LIST] [--set NAME=VALUE]...\n"
    "                             [--junit REPORT] [--fail-fast] [--show]\n";

struct Request {
    bool record = false;
    std::string session;
    std::string component;
    std::string devices;
    std::string junit;
    std::vector<std::pair<std::string, std::string>> sets;
    bool failFast = false;
    bool show = false;
    // The program's own path, for Qt; every argument was taken already.
    const char* program = "quillon";
};

// Options that take a value.
struct ValueOption {
    const char* name;
    std::string Request::*field;
};
constexpr ValueOption kValueOptions[] = {
    {"--component", &Request::component},
    {"--devices", &Request::devices},
    {"--junit", &Request::junit},
};

struct FlagOption {
    const char* name;
    bool Request::*field;
};
constexpr FlagOption kFlagOptions[] = {
    {"--fail-fast", &Request::failFast},
    {"--show", &Request::show},
};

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
    for (const FlagOption& option : kFlagOptions) request.*option.field = line.Has(option.name);
    return {};
}

Variables MakeVariables(const Request& request) {
    Variables variables;
    if (const char* home = std::getenv("HOME"); home && *home) variables.Set("HOME", home);
    std::error_code ec;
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

// The component reads its simulated devices from the list this names.
std::string UseDeviceList(const std::string& list) {
    if (list.empty()) return {};
    std::error_code ec;
    if (!fs::is_regular_file(list, ec)) return "the device list " + list + " is not there";
    ::setenv("TESSARO_DEVICES", fs::absolute(list, ec).c_str(), 1);
    return {};
}

int Record(const Request& request, CWinApp& app) {
    if (const auto problem = QtBackend::DisplayProblem())
        return Unusable("cannot open the window to record in: " + *problem);
    if (auto why = UseDeviceList(request.devices); !why.empty()) return Unusable(why);
    ComponentChoice component;
    if (!request.component.empty())
        if (auto why = component.Use(request.component); !why.empty()) return Unusable(why);
    std::ofstream out(request.session, std::ios::trunc);
    if (!out) return Unusable("cannot write the session file " + request.session);
    std::optional<std::string> devices;
    if (const char* list = std::getenv("TESSARO_DEVICES"); list && *list) devices = list;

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
    ui::SetEventWatcher(nullptr);
    ui::SetBackend(&backend);
    std::cout << "Session recorded in " << request.session << "\n";
    return 0;
}

void PrintSummary(const RunOutcome& run, size_t planned) {
    std::cout << run.session << ": " << run.steps.size() << " of " << planned << " steps run, "
              << run.Count(StepOutcome::Status::Passed) << " passed, "
              << run.Count(StepOutcome::Status::Failed) << " failed, "
              << run.Count(StepOutcome::Status::Error) << " errors\n";
}

int Replay(const Request& request, CWinApp& app) {
    const Variables variables = MakeVariables(request);
    std::string problem;
    const auto session = LoadSession(request.session, variables, kMainTemplate, problem);
    if (!session) return Unusable(request.session + ": " + problem);
    std::string devices = request.devices;
    if (devices.empty() && session->devices) devices = *variables.Expand(*session->devices);
    if (auto why = UseDeviceList(devices); !why.empty()) return Unusable(why);
    ComponentChoice component;
    if (!request.component.empty())
        if (auto why = component.Use(request.component); !why.empty()) return Unusable(why);

    // Qt keeps these for as long as it runs.
    int qtArgc = 1;
    char* qtArgv[] = {const_cast<char*>(request.program), nullptr};
    std::unique_ptr<ui::Backend> backend;
    std::function<void(std::function<void()>)> schedule;
    HeadlessBackend* headless = nullptr;
    if (request.show) {
        if (const auto why = QtBackend::DisplayProblem()) return Unusable("--show: " + *why);
        backend = std::make_unique<QtBackend>(qtArgc, qtArgv);
        schedule = [](std::function<void()> play) { QTimer::singleShot(0, std::move(play)); };
    } else {
        auto own = std::make_unique<HeadlessBackend>();
        headless = own.get();
        schedule = [headless](std::function<void()> play) { headless->Post(std::move(play)); };
        backend = std::move(own);
    }
    StartApplication(app);
    std::cout << "Replaying " << request.session << ": " << session->steps.size() << " steps\n";
    RunOutcome outcome;
    {
        Player player(*session, variables, {request.failFast, &std::cout}, schedule);
        if (headless)
            headless->SetFailureHandler(
                [&](const std::string& what) { player.BackendFailure(what); });
        FrontBackend front(*backend, player);
        ui::SetBackend(&front);
        app.InitInstance();
        ui::SetBackend(backend.get());
        if (headless) headless->SetFailureHandler([](const std::string&) {});
        outcome = player.Outcome();
    }
    PrintSummary(outcome, session->steps.size());
    if (!request.junit.empty() && !WriteJUnitReport(request.junit, outcome)) {
        std::cerr << "quillon: cannot write the report " << request.junit << "\n";
        return 2;
    }
    return outcome.AllPassed() && outcome.steps.size() == session->steps.size() ? 0 : 1;
}
}  // namespace

std::optional<int> RunSessionFront(const cmdline::CommandLine& line, const char* program,
                                   CWinApp& app) {
    if (!line.Has("--record") && !line.Has("--replay")) return std::nullopt;
    Request request;
    if (auto problem = Take(line, request); !problem.empty()) return Refuse(problem);
    request.program = program;
    return request.record ? Record(request, app) : Replay(request, app);
}
}  // namespace sessions

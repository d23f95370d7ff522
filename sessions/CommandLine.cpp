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
    std::string trace;  // main writes the trace; it is only understood here
    std::vector<std::pair<std::string, std::string>> sets;
    bool failFast = false;
    bool show = false;
};

// Options that take a value, as "--name VALUE" or "--name=VALUE".
struct ValueOption {
    const char* name;
    std::string Request::*field;
    bool replayOnly;
};
constexpr ValueOption kValueOptions[] = {
    {"--component", &Request::component, false},
    {"--devices", &Request::devices, false},
    {"--junit", &Request::junit, true},
    {"--trace", &Request::trace, false},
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

// Fills `request`; the reason when the command line cannot be taken.
std::string Parse(const std::vector<std::string>& args, Request& request) {
    bool mode = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const size_t equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        if (name == "--record" || name == "--replay") {
            if (mode) return "give either --record or --replay, once";
            mode = true;
            request.record = name == "--record";
            const auto file = takeValue();
            if (!file || file->empty()) return name + " needs a session file";
            request.session = *file;
            continue;
        }
        if (name == "--set") {
            const auto assignment = takeValue();
            std::string variable, text;
            if (!assignment || !ParseAssignment(*assignment, variable, text))
                return "--set needs NAME=VALUE (a name of letters, digits and _)";
            request.sets.emplace_back(variable, text);
            continue;
        }
        bool known = false;
        for (const ValueOption& option : kValueOptions) {
            if (name != option.name) continue;
            const auto given = takeValue();
            if (!given || given->empty()) return name + " needs a value";
            request.*option.field = *given;
            known = true;
        }
        for (const FlagOption& option : kFlagOptions) {
            if (name != option.name || value) continue;
            request.*option.field = true;
            known = true;
        }
        if (!known) return "unknown option " + args[i];
    }
    if (request.record) {
        for (const ValueOption& option : kValueOptions)
            if (option.replayOnly && !(request.*option.field).empty())
                return std::string(option.name) + " belongs to --replay";
        for (const FlagOption& option : kFlagOptions)
            if (request.*option.field) return std::string(option.name) + " belongs to --replay";
    }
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

int Record(const Request& request, int argc, char** argv, CWinApp& app) {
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

int Replay(const Request& request, int argc, char** argv, CWinApp& app) {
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

    std::unique_ptr<ui::Backend> backend;
    std::function<void(std::function<void()>)> schedule;
    HeadlessBackend* headless = nullptr;
    if (request.show) {
        if (const auto why = QtBackend::DisplayProblem()) return Unusable("--show: " + *why);
        backend = std::make_unique<QtBackend>(argc, argv);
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

std::optional<int> RunSessionFront(int argc, char** argv, CWinApp& app) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool asked = false;
    for (const std::string& arg : args)
        asked = asked || arg == "--record" || arg == "--replay" || arg.rfind("--record=", 0) == 0 ||
                arg.rfind("--replay=", 0) == 0;
    if (!asked) return std::nullopt;
    Request request;
    if (auto problem = Parse(args, request); !problem.empty()) return Refuse(problem);
    return request.record ? Record(request, argc, argv, app) : Replay(request, argc, argv, app);
}
}  // namespace sessions

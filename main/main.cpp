#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "app/CommandLine.h"
#include "app/NoWindow.h"
#include "app/QuillonApp.h"
#include "component/Trace.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "sessions/CommandLine.h"

CQuillonApp theApp;

int main(int argc, char** argv) {
    const auto options = cmdline::QuillonOptions();
    const auto line = cmdline::Parse(options, {argv + 1, static_cast<size_t>(argc - 1)});
    if (const auto exitCode = cmdline::AnswerOnTerminal(line, options)) return *exitCode;
    if (const auto misplaced = cmdline::MisplacedSessionOption(line)) {
        std::fprintf(stderr, "quillon: %s\nTry 'quillon --help' for more information.\n",
                     misplaced->c_str());
        return 2;
    }
    // The trace is on in every front: the window's "Component calls" shows
    // it from the start, a replay's report carries it, and --trace writes it.
    calltrace::Trace& trace = calltrace::Start();
    std::unique_ptr<calltrace::FileReader> traceFile;
    if (const auto path = line.Value("--trace")) {
        std::string problem;
        traceFile = calltrace::OpenFileReader(trace, *path, problem);
        if (!traceFile) {
            std::fprintf(stderr, "quillon: cannot write the trace: %s\n", problem.c_str());
            return 2;
        }
    }
    // Recording and replaying are a front of their own; it takes the line as
    // parsed here.
    if (const auto exitCode = sessions::RunSessionFront(line, argv[0], theApp)) return *exitCode;

    if (const auto problem = QtBackend::DisplayProblem()) {
        std::fprintf(stderr, "Quillon cannot open its window: %s\n%s\n", problem->c_str(),
                     cmdline::HowToRunWithoutWindow(cmdline::WindowUse::Window).c_str());
        return 2;
    }
    // Every argument was an option of this program, and none is left for Qt.
    int qtArgc = 1;
    QtBackend backend(qtArgc, argv);
    if (const auto problem = QtBackend::DisplayProblem()) {
        std::fprintf(stderr, "Quillon cannot open its window: %s\n%s\n", problem->c_str(),
                     cmdline::HowToRunWithoutWindow(cmdline::WindowUse::Window).c_str());
        return 2;
    }
    ui::SetResources(&QuillonResources());
    QCoreApplication::setApplicationVersion(kVersionString);
    // Lets a Wayland desktop match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName("io.github.quillon.Quillon");
    // The command is lower-case, as commands are on Linux; the message boxes
    // keep the name the program is known by.
    theApp.SetAppNameFromPath("Quillon");
    theApp.InitInstance();
    return 0;
}

#include <QCoreApplication>
#include <cstdio>

#include "app/QuillonApp.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "sessions/CommandLine.h"

CQuillonApp theApp;

int main(int argc, char** argv) {
    if (const auto exitCode = sessions::RunSessionFront(argc, argv, theApp)) return *exitCode;
    if (const auto problem = QtBackend::DisplayProblem()) {
        std::fprintf(stderr, "Quillon cannot open its window: %s\n", problem->c_str());
        return 2;
    }
    QtBackend backend(argc, argv);
    if (const auto problem = QtBackend::DisplayProblem()) {
        std::fprintf(stderr, "Quillon cannot open its window: %s\n", problem->c_str());
        return 2;
    }
    ui::SetResources(&QuillonResources());
    QCoreApplication::setApplicationVersion(kVersionString);
    theApp.SetAppNameFromPath(argv[0]);
    theApp.InitInstance();
    return 0;
}

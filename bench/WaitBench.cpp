// How much the wait costs: the real Qt backend waits on an operation that runs
// for ten seconds. Reports polls per second (the design asks about 100) and
// the processor time the wait used, as a share of one core (goal: under 1%).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/QuillonDlg.h"
#include "platform/com/Registration.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "tests/support/FakeMobileDevice.h"
#include "tests/support/TempDir.h"

namespace {
struct Cpu {
    double user, system;
};
Cpu CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}
}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const double runSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    QtBackend backend(argc, argv);
    ui::SetResources(&QuillonResources());
    ScopedRegistry registry;
    com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath());

    CQuillonDlg dlg;
    backend.Open(dlg);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    fake::Operation copy{{{12, 19, 50.0}}};
    copy.runsWhile = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count() < runSeconds;
    };
    fake::TheScript().operations["Connect"] = copy;
    fake::TheScript().logging = false;

    const Cpu cpuBefore = CpuSeconds();
    const int pollsBefore = fake::TheScript().polls;
    dlg.m_spDevice->Connect(0);
    dlg.WaitForOperation();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const Cpu cpuAfter = CpuSeconds();
    const double user = cpuAfter.user - cpuBefore.user;
    const double system = cpuAfter.system - cpuBefore.system;
    const double cpu = user + system;
    const int polls = fake::TheScript().polls - pollsBefore;
    std::printf(
        "wait on a %.1f s operation: %d polls in %.2f s = %.1f polls/s; "
        "processor time %.3f s (user %.3f, system %.3f) = %.2f%% of one core\n",
        runSeconds, polls, wall, polls / wall, cpu, user, system, 100.0 * cpu / wall);
    dlg.Unrealise();
    return 0;
}

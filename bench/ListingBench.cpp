// Listing one level of 2,000 items through the real program and the real
// component on the Qt backend. Every item costs one wait of at least 10 ms,
// so 20 s is the floor; the goal is to stay within 5% of it while the window
// keeps repainting. Reports the time of each round, its distance from the
// floor, and how often and how regularly the window was painted.
#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/QuillonDlg.h"
#include "bench/StickDialog.h"
#include "platform/com/Registration.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/win/Sleep.h"
#include "res/Resources.h"
#include "tests/support/TempDir.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kItems = 2000;
constexpr double kFloorSeconds = kItems * 0.010;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What the machine makes of the floor right now: the waits' sleeps alone.
double BareSleepsSeconds() {
    const auto start = Clock::now();
    for (int i = 0; i <= kItems; ++i) Sleep(10);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts paints of one widget and the longest time between two of them.
class PaintWatch : public QObject {
  public:
    void Start() {
        paints = 0;
        longestGap = 0;
        last = Clock::now();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto now = Clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
            last = now;
            ++paints;
        }
        return false;
    }
    int paints = 0;
    double longestGap = 0;
    Clock::time_point last;
};
}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    TempDir dir;
    stickdialog::MakeStick(dir.path(), kItems);

    QtBackend backend(argc, argv);
    ui::SetResources(&QuillonResources());
    ScopedRegistry registry;
    com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY);
    CQuillonDlg dlg;
    backend.Open(dlg);

    if (!stickdialog::ConnectAndList(dlg, kItems)) return 1;

    PaintWatch watch;
    // Any widget of the window: rows added below a full view repaint nothing
    // in it, while the scroll bar still grows.
    QApplication::instance()->installEventFilter(&watch);
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        const double sleeps = BareSleepsSeconds();
        watch.Start();
        const double cpuBefore = CpuSeconds();
        const auto start = Clock::now();
        dlg.FillItemList();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuBefore;
        watch.longestGap = std::max(
            watch.longestGap, std::chrono::duration<double>(Clock::now() - watch.last).count());
        seconds.push_back(took);
        std::printf(
            "round %d: %d items in %.3f s = %.2f ms/item; floor %.1f s, %+.2f%% over it "
            "(the %d bare 10 ms sleeps alone took %.3f s here, %+.2f%%); processor time "
            "%.3f ms/item; the window painted %d times, longest %.0f ms without a paint\n",
            round + 1, dlg.m_listItems.GetItemCount(), took, 1000.0 * took / kItems, kFloorSeconds,
            100.0 * (took / kFloorSeconds - 1.0), kItems + 1, sleeps,
            100.0 * (sleeps / kFloorSeconds - 1.0), 1000.0 * cpu / kItems, watch.paints,
            1000.0 * watch.longestGap);
    }
    const double best = *std::min_element(seconds.begin(), seconds.end());
    std::printf("best of %d: %.3f s, %+.2f%% over the floor (goal: within 5%%)\n", rounds, best,
                100.0 * (best / kFloorSeconds - 1.0));
    dlg.Unrealise();
    return 0;
}

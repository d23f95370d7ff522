// How a long listing fills the item list on the Qt backend while the window
// is pumped between rows, as the wait does between items: the time per row
// and the longest single pump (a long one is a window that stutters).
#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/QuillonDlg.h"
#include "platform/com/Registration.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"
#include "tests/support/FakeMobileDevice.h"
#include "tests/support/TempDir.h"

namespace {
// User and system time of the whole process, all threads included. Each timeval is turned into
// milliseconds: 2 s and 500000 us give 2500.
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 5000;
    QtBackend backend(argc, argv);
    ui::SetResources(&QuillonResources());
    ScopedRegistry registry;
    com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath());
    fake::TheScript().logging = false;

    CQuillonDlg dlg;
    backend.Open(dlg);
    dlg.m_listDevices.ShowWindow(SW_HIDE);
    dlg.m_listItems.ShowWindow(SW_SHOW);
    dlg.m_listItems.EnableWindow(TRUE);
    // Handles the events of showing the list before the clock starts, so they aren't charged to
    // the first row.
    QApplication::processEvents();

    using Clock = std::chrono::steady_clock;
    std::vector<double> pumps;
    // Reserved up front so that no reallocation falls inside the timed loop.
    pumps.reserve(rows);
    const auto start = Clock::now();
    const double cpuStart = CpuMs();
    for (int r = 0; r < rows; ++r) {
        // The index equals the current row count, so each row goes to the end and `r` stays valid
        // for the texts set below.
        dlg.m_listItems.InsertItem(r, "FILE");
        dlg.m_listItems.SetItemText(r, 1, "track " + std::to_string(r) + ".mp3");
        dlg.m_listItems.SetItemText(r, 2, "Phone");
        dlg.m_listItems.SetItemText(r, 3, "rw");
        dlg.m_listItems.SetItemText(r, 4, std::to_string(1000 + r * 37));
        dlg.m_listItems.SetItemText(r, 5, "16.12.2026 03:04:05");
        // Only the pump is timed here; the insertion and the texts count towards the total alone.
        const auto before = Clock::now();
        PumpMessages(&dlg);
        pumps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    // Both totals are taken before the sort, which is no part of filling the list.
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpu = CpuMs() - cpuStart;
    std::sort(pumps.begin(), pumps.end());
    // Needs the sorted order and at least one pump. The position is cut to a whole index: with
    // 5000 rows, 0.5 gives 2499.5 and so index 2499, and 0.99 gives index 4949.
    const auto at = [&](double q) { return pumps[static_cast<size_t>(q * (pumps.size() - 1))]; };
    std::printf(
        "%d rows inserted with a pump after each: %.1f ms in all, %.3f ms per row "
        "(processor %.3f ms per row); pump median %.3f ms, 99th percentile %.3f ms, "
        "longest %.3f ms\n",
        rows, total, total / rows, cpu / rows, at(0.5), at(0.99), pumps.back());
    dlg.Unrealise();
    return 0;
}

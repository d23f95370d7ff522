// What the call trace costs the dialog: a 2,000-item listing and a 256 MiB
// copy to the device, through the real program on the Qt backend and the
// real component, without the trace, with it (its store and a trace file),
// and with it and the "Component calls" window open, alternating in the same
// run. The goal is at most 2% more time with the trace. Reports the best
// wall time and processor time of each, and their differences. A copy's
// wall time moves in steps of the wait's 10 ms polls, so it runs more often.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "app/QuillonDlg.h"
#include "bench/StickDialog.h"
#include "component/CallsDlg.h"
#include "component/Trace.h"
#include "platform/com/Bstr.h"
#include "platform/com/Registration.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "tests/support/TempDir.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kItems = 2000;
constexpr uint64_t kCopyBytes = 256ull << 20;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Measure {
    double wall = 0;
    double cpu = 0;
};

template <typename F>
Measure Time(F&& work) {
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu};
}

struct Round {
    Measure listing, copy;
};

enum class Mode { Off, On, Window };
constexpr const char* kModeNames[] = {"off", "on", "on, window open"};

// One dialog from its start: connect, list the level, copy the big file in
// `copies` times.
std::vector<Round> Run(QtBackend& backend, const std::filesystem::path& dir, Mode mode,
                       int copies) {
    const bool traced = mode != Mode::Off;
    std::unique_ptr<calltrace::FileReader> file;
    if (traced) {
        std::string problem;
        file = calltrace::OpenFileReader(calltrace::Start(), (dir / "trace.txt").string(), problem);
    } else {
        calltrace::Stop();
    }
    std::vector<Round> rounds(static_cast<size_t>(copies));
    {
        CQuillonDlg dlg;
        backend.Open(dlg);
        if (mode == Mode::Window) dlg.SendMessage(WM_SYSCOMMAND, IDM_COMPONENT_CALLS);
        if (!stickdialog::ConnectAndList(dlg, kItems)) std::exit(1);
        rounds[0].listing = Time([&] { dlg.FillItemList(); });
        const _bstr_t source((dir / "big.bin").string());
        const _bstr_t name("big.bin");
        for (Round& round : rounds) {
            round.copy = Time([&] {
                dlg.m_spDevice->TransferFile(source.get(), name.get(), 1, 255);
                dlg.WaitForOperation();
            });
            if (dlg.m_nLastError != 0) {
                std::fprintf(stderr, "the copy failed with %d\n",
                             static_cast<int>(dlg.m_nLastError));
                std::exit(1);
            }
            std::filesystem::remove(dir / "stick" / "big.bin");
        }
        dlg.m_spDevice = nullptr;
        dlg.Unrealise();
    }
    file.reset();
    return rounds;
}

double Best(const std::vector<Round>& rounds, Measure Round::*which, double Measure::*what) {
    double best = 1e300;
    for (const Round& r : rounds)
        if (r.*which.*what > 0) best = std::min(best, r.*which.*what);
    return best;
}

void Report(const char* what, const std::vector<Round> (&runs)[3], Measure Round::*which,
            double scale, const char* unit) {
    const double wallOff = Best(runs[0], which, &Measure::wall);
    const double cpuOff = Best(runs[0], which, &Measure::cpu);
    std::printf("%s, trace off: wall %.3f s, processor %.3f %s\n", what, wallOff, cpuOff * scale,
                unit);
    for (int m = 1; m < 3; ++m) {
        const double wall = Best(runs[m], which, &Measure::wall);
        const double cpu = Best(runs[m], which, &Measure::cpu);
        std::printf("%s, trace %s: wall %.3f s (%+.2f%%), processor %.3f %s (%+.2f%%)\n", what,
                    kModeNames[m], wall, 100.0 * (wall / wallOff - 1.0), cpu * scale, unit,
                    100.0 * (cpu / cpuOff - 1.0));
    }
}
}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    TempDir dir;
    stickdialog::MakeStick(dir.path(), kItems - 1);
    // The copy lands in the level as its 2,000th item only after the listing.
    std::ofstream(dir.path() / "stick" / "zzzz.txt") << "last";
    {
        std::ofstream big(dir.path() / "big.bin", std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
        for (uint64_t done = 0; done < kCopyBytes; done += chunk.size())
            big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }

    QtBackend backend(argc, argv);
    ui::SetResources(&QuillonResources());
    ScopedRegistry registry;
    com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY);

    const int copies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    std::vector<Round> runs[3];
    for (int round = 0; round < rounds; ++round) {
        // Alternating, so that whatever else the machine does falls on each.
        for (const Mode mode : {Mode::Off, Mode::On, Mode::Window}) {
            const std::vector<Round> r = Run(backend, dir.path(), mode, copies);
            auto& into = runs[static_cast<int>(mode)];
            into.insert(into.end(), r.begin(), r.end());
            std::printf(
                "round %d, trace %s: listing %.3f s (processor %.3f ms/item), best copy "
                "%.3f s (%.0f MB/s)\n",
                round + 1, kModeNames[static_cast<int>(mode)], r[0].listing.wall,
                1000.0 * r[0].listing.cpu / kItems, Best(r, &Round::copy, &Measure::wall),
                kCopyBytes / 1e6 / Best(r, &Round::copy, &Measure::wall));
            std::fflush(stdout);
        }
    }
    std::printf("best of %d listings and %d copies each; goal: at most +2%%\n", rounds,
                rounds * copies);
    Report("2,000-item listing", runs, &Round::listing, 1000.0 / kItems, "ms/item");
    Report("256 MiB copy", runs, &Round::copy, 1.0, "s");
    calltrace::Stop();
    return 0;
}

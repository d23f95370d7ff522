// What block-wise reading costs through the real program: the Qt backend, the
// dialog's "Read file from device..." handler and the real component, on a
// simulated USB mass-storage device holding a 4 MiB file. Every block costs
// one wait, and every wait sleeps at least 10 ms before it first looks, so the
// floor is (waits x 10 ms), the waits being the blocks', the open's and the
// close's. The goals: within 5% of that floor, and under 0.1 ms of processor
// time (the program's and the component's threads together) per block.
// Reports the median of several rounds, timed from the save dialog's answer
// to the handler's return (the open and close of the device file included).
// Usage: block_read_bench [rounds] (7 by default).
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>
#include <vector>

#include "app/QuillonDlg.h"
#include "platform/com/Registration.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/win/Sleep.h"
#include "res/Resources.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 4 * 1024 * 1024;
constexpr size_t kDeviceBlock = 65536;  // the simulated device's read block
constexpr double kPollMs = 10.0;

double CpuMs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The processor clock of the component's worker thread, found by its name
// (Linux makes a thread's clock from its id as pthread_getcpuclockid does).
clockid_t WorkerClock() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "tessaro-worker") continue;
        const pid_t tid = std::stoi(task.path().filename().string());
        return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
    }
    return CLOCK_THREAD_CPUTIME_ID;  // not found: the program's thread alone
}

// Processor time of the block loop's two threads: the program's, which
// runs the handler and its waits, and the component's worker.
double LoopCpuMs(clockid_t worker) {
    return CpuMs(CLOCK_THREAD_CPUTIME_ID) +
           (worker == CLOCK_THREAD_CPUTIME_ID ? 0.0 : CpuMs(worker));
}

void WriteFile(const fs::path& path, size_t size) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(size));
}
}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    TempDir dir;
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr)
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ScopedRegistry registry;
    fs::create_directories(dir.path() / "stick");
    fs::create_directories(dir.path() / "local");
    WriteFile(dir.path() / "stick" / "data.bin", kFileBytes);
    std::ofstream(dir.path() / "mountinfo");
    std::ofstream(dir.path() / "devices.json")
        << R"({"devices": [{"name": "Stick", "connection": 4, "category": 3, "folder": "stick"}]})";
    ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
    ::setenv("TESSARO_MOUNTINFO", (dir.path() / "mountinfo").c_str(), 1);
    ::setenv("TESSARO_DEVICES", (dir.path() / "devices.json").c_str(), 1);

    QtBackend backend(argc, argv);
    ui::SetResources(&QuillonResources());
    if (com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY) != S_OK) {
        std::fprintf(stderr, "cannot register the component\n");
        return 1;
    }
    CQuillonDlg dlg;
    backend.Open(dlg);
    dlg.OnBnClickedDetect();
    dlg.m_spDevice->SelectDevice(0);
    dlg.m_spDevice->Connect(1);
    dlg.WaitForOperation();  // its end switches to the connected view
    if (dlg.m_bConnected != 1) {
        std::fprintf(stderr, "the simulated device did not connect\n");
        return 1;
    }
    // The stick holds one file, listed as item 0.
    if (dlg.m_listItems.GetItemCount() != 1 || dlg.m_listItems.GetItemText(0, 1) != "data.bin") {
        std::fprintf(stderr, "the item list does not show the file\n");
        return 1;
    }
    dlg.m_listItems.SetSelectionMark(0);

    // Answers the save dialog as a tester would, and notes when.
    Clock::time_point answered;
    // Processor time is counted from the first wait on: closing the file
    // dialog is not the loop's.
    double loopCpuMs = 0;
    double loopProcessMs = 0;
    const clockid_t worker = WorkerClock();
    if (worker == CLOCK_THREAD_CPUTIME_ID) std::fprintf(stderr, "no component worker found\n");
    fs::path target;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (QApplication::activeModalWidget() != nullptr) {
                std::fprintf(stderr, "an unexpected box\n");
                std::exit(1);
            }
            return;
        }
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(QString::fromStdString(target.string()));
        answered = Clock::now();
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answerer.start(2);

    // Counts the wait's polls and the time its sleeps really took.
    int sleeps = 0;
    double sleptMs = 0;
    win::SetSleepFunction([&](DWORD ms) {
        if (sleeps == 0) {
            loopCpuMs = LoopCpuMs(worker);
            loopProcessMs = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        }
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ++sleeps;
        sleptMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    });

    const size_t blocks = (kFileBytes + kDeviceBlock - 1) / kDeviceBlock;
    const size_t waits = blocks + 2;  // OpenFile and CloseFile wait too
    // What the waits' sleeps cost by themselves here, with nothing else
    // done: a busy or virtual machine charges a sleep's wake-up to the thread.
    const double bareBefore = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (size_t i = 0; i < waits; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kPollMs)));
    const double bareSleepMs = CpuMs(CLOCK_THREAD_CPUTIME_ID) - bareBefore;
    const double floorMs = waits * kPollMs;
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> processCpu;
    int polls = 0;
    double pollSleepMs = 0;
    for (int round = 0; round < rounds; ++round) {
        target = dir.path() / "local" / ("copy" + std::to_string(round) + ".bin");
        sleeps = 0;
        sleptMs = 0;
        dlg.OnBnClickedReadFile();
        cpu.push_back(LoopCpuMs(worker) - loopCpuMs);
        processCpu.push_back(CpuMs(CLOCK_PROCESS_CPUTIME_ID) - loopProcessMs);
        polls += sleeps;
        pollSleepMs += sleptMs;
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - answered).count();
        std::error_code ec;
        if (fs::file_size(target, ec) != kFileBytes) {
            std::fprintf(stderr, "round %d: the local file is not whole\n", round);
            return 1;
        }
        fs::remove(target);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(processCpu.begin(), processCpu.end());
    const double median = times[times.size() / 2];
    const double cpuPerBlock = cpu[cpu.size() / 2] / blocks;
    std::printf(
        "block-wise read of %zu KiB over simulated USB mass storage: %zu blocks, median %.1f ms "
        "(best %.1f, worst %.1f, %d rounds); floor %zu waits x %.0f ms = %.0f ms; %.1f%% over "
        "the floor (goal: within 5%%)\n",
        kFileBytes / 1024, blocks, median, times.front(), times.back(), rounds, waits, kPollMs,
        floorMs, 100.0 * (median - floorMs) / floorMs);
    std::printf(
        "processor time of the program's thread and the component's worker: median %.1f ms a "
        "round, %.3f ms a block (goal: under 0.1 ms); the whole process: %.3f ms a block; "
        "the same number of bare 10 ms sleeps alone cost %.3f ms a block here\n",
        cpu[cpu.size() / 2], cpuPerBlock, processCpu[processCpu.size() / 2] / blocks,
        bareSleepMs / blocks);
    std::printf(
        "per round: %.1f polls (one per wait is the least), each sleep of 10 ms took %.2f ms on "
        "average; %.1f ms of the round went outside the sleeps\n",
        double(polls) / rounds, pollSleepMs / polls,
        std::accumulate(times.begin(), times.end(), 0.0) / rounds - pollSleepMs / rounds);
    answerer.stop();
    dlg.Unrealise();
    return 0;
}

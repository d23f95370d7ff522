// What the component costs, measured through its COM interface:
//  - TransferFile of a 256 MiB file against `cp` of the same file on the same
//    file system, in one run (goal: at least 0.9 of cp's throughput);
//  - one ReadBlock of 64 KiB (goal: well inside one 10 ms poll);
//  - FirstItem on a level of 10,000 entries, and each NextItem (goal:
//    constant, microseconds);
//  - detection of 50 simulated devices, the first and the ones after.
// Usage: component_bench [MiB to copy] (256 by default).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/ComponentBenchKit.h"
#include "component/MobileDevice.h"
#include "platform/com/Bstr.h"
#include "platform/com/Registration.h"
#include "tests/support/TempDir.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Spins without sleeping, so an interval of a few microseconds isn't rounded up to a poll period.
// Starting at 1 makes sure the operation is asked for at least once, and the error code is read
// only after it has reached 0; callers take 0 as success.
LONG WaitIdle(IMobileDevicePtr& device) {
    for (LONG operation = 1; operation != 0;) device->GetOperation(&operation);
    LONG code = -1;
    device->GetErrorCode(&code);
    return code;
}

template <typename F>
double Time(F&& f) {
    const auto start = Clock::now();
    f();
    return Seconds(Clock::now() - start);
}

// Fills one 1 MiB block by multiplying each index and keeping one byte of the product (index 1
// gives 0x9E), then writes it `mib` times. Only the first byte changes between blocks; it wraps
// after 256, so at the default size no two blocks are equal.
void WriteRandomFile(const std::filesystem::path& path, size_t mib) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    for (size_t i = 0; i < mib; ++i) {
        block[0] = static_cast<char>(i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// The time covers fork, exec and the child's whole run, since waitpid returns only when cp has
// exited.
double RunCp(const std::filesystem::path& from, const std::filesystem::path& to) {
    return Time([&] {
        const pid_t child = fork();
        if (child == 0) {
            execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
            // Reached only if exec fails. Without it the child would carry on as a second copy of
            // the benchmark, and _exit also skips flushing the stdio buffers inherited from the
            // parent.
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
    });
}
}  // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    // cp and the component copy on the same file system, the temporary folder's.
    TempDir dir;
    ScopedRegistry registry;
    benchkit::IsolateFromTheMachine(dir.path());
    {
        std::ofstream list(dir.path() / "devices.json");
        list << R"({"devices": [)";
        for (int i = 0; i < 50; ++i)
            list << (i ? "," : "") << R"({"name": "device )" << i
                 << R"(", "connection": 4, "category": 3, "folder": "storage"})";
        list << "]}";
    }
    std::filesystem::create_directories(dir.path() / "storage" / "many");
    CoInitialize(nullptr);
    com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY);
    IMobileDevicePtr device;
    if (device.CreateInstance(CLSID_MobileDevice) != S_OK) {
        std::fprintf(stderr, "cannot create the component\n");
        return 1;
    }

    // The first detection also loads the drivers it needs; the next ones
    // find them loaded.
    const auto detectOnce = [&] {
        return Time([&] {
            device->DetectDevices(4);
            WaitIdle(device);
        });
    };
    const double firstDetection = detectOnce();
    std::vector<double> again;
    for (int i = 0; i < 9; ++i) again.push_back(detectOnce());
    std::sort(again.begin(), again.end());
    LONG count = 0;
    device->GetDeviceCount(&count);
    std::printf("detection of %d simulated devices: first %.2f ms, then %.2f ms (median)\n", count,
                firstDetection * 1e3, again[again.size() / 2] * 1e3);

    device->SelectDevice(0);
    device->Connect(1);
    WaitIdle(device);

    // Whole-file copy against cp: rounds that alternate which goes first, so
    // neither always meets the other's dirty pages; the medians are compared.
    const auto source = dir.path() / "source.bin";
    WriteRandomFile(source, mib);
    std::vector<double> cpTimes, copyTimes;
    for (int round = 0; round < 5; ++round) {
        const auto runCp = [&] { cpTimes.push_back(RunCp(source, dir.path() / "cp-copy.bin")); };
        const auto runCopy = [&] {
            copyTimes.push_back(Time([&] {
                device->TransferFile(_bstr_t(source.string()).get(), _bstr_t("copy.bin").get(), 1,
                                     255);
                if (WaitIdle(device) != 0) std::fprintf(stderr, "the copy failed\n");
            }));
        };
        if (round % 2 == 0)
            runCp(), runCopy();
        else
            runCopy(), runCp();
        std::filesystem::remove(dir.path() / "cp-copy.bin");
        if (round < 4) std::filesystem::remove(dir.path() / "storage" / "copy.bin");
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double mb = static_cast<double>(mib);
    const double cpSeconds = median(cpTimes), copySeconds = median(copyTimes);
    std::printf(
        "copy of %zu MiB (median of 5): cp %.0f MiB/s, TransferFile %.0f MiB/s, ratio %.2f\n", mib,
        mb / cpSeconds, mb / copySeconds, cpSeconds / copySeconds);

    // One 64 KiB block.
    device->Refresh();
    WaitIdle(device);
    device->SetOption(_bstr_t("itemNum").get(), _variant_t::Long(1));  // "copy.bin" after "many"
    device->OpenFile(_bstr_t("copy.bin").get(), 2, 0);
    WaitIdle(device);
    double worst = 0, total = 0;
    constexpr int kBlocks = 200;
    for (int i = 0; i < kBlocks; ++i) {
        const double t = Time([&] {
            device->ReadBlock();
            WaitIdle(device);
        });
        SAFEARRAY* block = nullptr;
        device->GetBlock(&block);
        SafeArrayDestroy(block);
        worst = std::max(worst, t);
        total += t;
    }
    device->CloseFile();
    WaitIdle(device);
    std::printf("ReadBlock of 64 KiB: mean %.0f us, worst %.0f us (a poll is 10000 us)\n",
                total / kBlocks * 1e6, worst * 1e6);

    // A level of 10,000 entries.
    for (int i = 0; i < 10000; ++i)
        std::ofstream(dir.path() / "storage" / "many" / ("f" + std::to_string(i)));
    device->GoDown(0);
    WaitIdle(device);
    const double first = Time([&] {
        device->FirstItem();
        WaitIdle(device);
    });
    std::vector<double> next;
    for (int i = 0; i < 9999; ++i)
        next.push_back(Time([&] {
            device->NextItem();
            WaitIdle(device);
        }));
    auto mean = [](const std::vector<double>& v, size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += v[i];
        return sum / static_cast<double>(to - from) * 1e6;
    };
    std::printf(
        "level of 10000 entries: GoDown lists it, FirstItem %.0f us; NextItem mean %.1f us "
        "(first 1000: %.1f us, last 1000: %.1f us)\n",
        first * 1e6, mean(next, 0, next.size()), mean(next, 0, 1000),
        mean(next, next.size() - 1000, next.size()));
    device = nullptr;
    return 0;
}

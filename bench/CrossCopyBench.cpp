// Whole-file copies between file systems, where no in-kernel copy applies
// and the component moves the data by reading and writing: TransferFile
// both ways between a device folder on disk and a local folder on tmpfs,
// against `cp` of the same files in the same run (goal: at least 0.95 of
// cp's throughput each way). Then plain read/write loops with a few buffer
// sizes over the same pair, to show what the size of a block costs.
// Usage: cross_copy_bench [MiB] [rounds] [disk folder] [tmpfs folder]
//        (256 MiB, 5 rounds, the temporary folder and /dev/shm by default).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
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
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh folder under `parent`, removed with everything in it.
class Folder {
  public:
    explicit Folder(const stdfs::path& parent) {
        std::string pattern = (parent / "cross-copy-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror(parent.c_str());
            std::exit(1);
        }
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        stdfs::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const stdfs::path& path() const { return path_; }

  private:
    stdfs::path path_;
};

bool IsTmpfs(const stdfs::path& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

template <typename F>
double Time(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Polls every millisecond: a poll that spins would take a processor from
// the copy it measures.
LONG WaitIdle(IMobileDevicePtr& device) {
    for (LONG operation = 1; operation != 0;) {
        device->GetOperation(&operation);
        if (operation != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LONG code = -1;
    device->GetErrorCode(&code);
    return code;
}

void WriteRandomFile(const stdfs::path& path, size_t mib) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    for (size_t i = 0; i < mib; ++i) {
        block[0] = static_cast<char>(i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void RunCp(const stdfs::path& from, const stdfs::path& to) {
    const pid_t child = fork();
    if (child == 0) {
        execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "cp failed\n");
}

void ReadWrite(const stdfs::path& from, const stdfs::path& to, size_t block) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(block);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) std::perror("write");
    ::close(in);
    ::close(out);
}

struct Direction {
    const char* name;
    LONG direction;  // of TransferFile
    stdfs::path source;
    stdfs::path target;  // where cp and the loops write
};
}  // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const Folder disk(argc > 3 ? stdfs::path(argv[3]) : stdfs::temp_directory_path());
    const Folder memory(argc > 4 ? stdfs::path(argv[4]) : stdfs::path("/dev/shm"));
    if (IsTmpfs(disk.path()) || !IsTmpfs(memory.path())) {
        // Nothing to measure here: name another pair of folders.
        std::printf("cross_copy_bench: skipped: %s should be on a disk and %s on tmpfs\n",
                    disk.path().c_str(), memory.path().c_str());
        return 0;
    }
    ScopedRegistry registry;
    benchkit::IsolateFromTheMachine(memory.path());
    const stdfs::path storage = disk.path() / "storage";
    stdfs::create_directories(storage);
    std::ofstream(memory.path() / "devices.json")
        << R"({"devices": [{"name": "drive", "connection": 4, "category": 3, "folder": ")"
        << storage.string() << R"("}]})";
    CoInitialize(nullptr);
    com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY);
    IMobileDevicePtr device;
    if (device.CreateInstance(CLSID_MobileDevice) != S_OK) {
        std::fprintf(stderr, "cannot create the component\n");
        return 1;
    }
    device->DetectDevices(4);
    WaitIdle(device);
    device->SelectDevice(0);
    device->Connect(1);
    if (WaitIdle(device) != 0) {
        std::fprintf(stderr, "cannot connect to the device folder\n");
        return 1;
    }

    // The local file on tmpfs goes to the device on disk; the device's file
    // on disk comes back to tmpfs.
    WriteRandomFile(memory.path() / "local.bin", mib);
    WriteRandomFile(storage / "device.bin", mib);
    const Direction directions[] = {
        {"tmpfs to disk (to the device)", 1, memory.path() / "local.bin", storage / "copy.bin"},
        {"disk to tmpfs (from the device)", 2, storage / "device.bin", memory.path() / "copy.bin"},
    };
    std::printf("%zu MiB, medians of %d rounds; %s on disk, %s on tmpfs\n", mib, rounds,
                disk.path().c_str(), memory.path().c_str());
    const double size = static_cast<double>(mib);
    for (const Direction& d : directions) {
        std::vector<double> cpTimes, copyTimes;
        for (int round = 0; round < rounds; ++round) {
            const auto runCp = [&] {
                cpTimes.push_back(Time([&] { RunCp(d.source, d.target); }));
                stdfs::remove(d.target);
            };
            const auto runCopy = [&] {
                copyTimes.push_back(Time([&] {
                    if (d.direction == 1) {
                        device->TransferFile(_bstr_t(d.source.string()).get(),
                                             _bstr_t("copy.bin").get(), 1, 255);
                    } else {
                        device->SetOption(_bstr_t("itemNum").get(), _variant_t::Long(0));
                        device->TransferFile(_bstr_t("device.bin").get(),
                                             _bstr_t(d.target.string()).get(), 2, 255);
                    }
                    if (WaitIdle(device) != 0) std::fprintf(stderr, "TransferFile failed\n");
                }));
                stdfs::remove(d.target);
                device->Refresh();
                WaitIdle(device);
            };
            // Alternating who goes first, so neither always meets the other's
            // dirty pages.
            if (round % 2 == 0)
                runCp(), runCopy();
            else
                runCopy(), runCp();
        }
        const double cp = Median(cpTimes), copy = Median(copyTimes);
        std::printf("%-32s cp %5.0f MiB/s, TransferFile %5.0f MiB/s, ratio %.2f\n", d.name,
                    size / cp, size / copy, cp / copy);
    }
    for (const Direction& d : directions) {
        std::printf("%-32s read/write loop:", d.name);
        for (const size_t block : {64u << 10, 128u << 10, 256u << 10, 1u << 20, 8u << 20}) {
            std::vector<double> times;
            for (int round = 0; round < rounds; ++round) {
                times.push_back(Time([&] { ReadWrite(d.source, d.target, block); }));
                stdfs::remove(d.target);
            }
            std::printf(" %zu KiB %.0f MiB/s;", block >> 10, size / Median(times));
        }
        std::printf("\n");
    }
    device = nullptr;
    return 0;
}

// What Quillon costs to start, against the floor of any Qt 6 Widgets program
// that opens one dialog (built with the same flags, measured in the same
// run, the two alternating):
//  - resident memory right after the window is first exposed (goal: at most
//    1.10 times the floor's), after a detection of the demo devices, and
//    after connecting to the first of them (goal: at most 1.25 times);
//  - the time from exec to the window exposed (goal: at most 1.25 times).
// A third program, Quillon's window with nothing behind it (the same
// template on the same Qt backend, no program logic, no component), splits
// the difference into what Qt asks for these controls and what Quillon adds.
// Usage: startup_bench [rounds] [--component LIBRARY] (7 rounds and the
// build's own component by default). Medians are reported.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/startup/Report.h"
#include "platform/com/Registration.h"
#include "tessaro/interface/MobileDevice.h"
#include "tests/support/TempDir.h"

namespace {
constexpr int kChildSeconds = 60;

using Files = std::map<std::string, long>;  // KiB resident of each mapped file

struct Run {
    double mappedMs = -1;
    long windowKiB = 0;  // the window's backing store
    std::map<std::string, double> residentMiB;
    std::map<std::string, Files> files;  // by stage
    std::string text;
};

// Runs `program` and reads what it reports; a child that overstays is killed.
Run RunProbe(const std::string& program) {
    int out[2];
    if (::pipe(out) != 0) std::exit(1);
    const int64_t started = startup::MonotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        std::_Exit(127);
    }
    ::close(out[1]);
    Run run;
    const int64_t deadline = started + int64_t{kChildSeconds} * 1'000'000'000;
    char buffer[4096];
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        const int64_t left = (deadline - startup::MonotonicNs()) / 1'000'000;
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) {
            ::kill(pid, SIGKILL);
            std::fprintf(stderr, "%s did not finish in %d s\n", program.c_str(), kChildSeconds);
            break;
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::istringstream lines(run.text);
    for (std::string word; lines >> word;) {
        if (word == "mapped") {
            long long ns = 0;
            lines >> ns;
            run.mappedMs = static_cast<double>(ns - started) / 1e6;
        } else if (word == "window") {
            long width = 0, height = 0;
            lines >> width >> height;
            run.windowKiB = width * height * 4 / 1024;
        } else if (word == "rss") {
            std::string stage;
            long kib = 0;
            lines >> stage >> kib;
            run.residentMiB[stage] = static_cast<double>(kib) / 1024.0;
        } else if (word == "map") {
            std::string stage, file;
            long kib = 0;
            lines >> stage >> kib;
            std::getline(lines >> std::ws, file);
            run.files[stage][file] = kib;
        }
    }
    return run;
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The files that grew most from `before` to `after`.
void Growth(const char* what, const Files& before, const Files& after) {
    std::vector<std::pair<long, std::string>> grown;
    for (const auto& [file, kib] : after) {
        const auto it = before.find(file);
        const long more = kib - (it == before.end() ? 0 : it->second);
        if (more > 0) grown.emplace_back(more, file);
    }
    std::sort(grown.rbegin(), grown.rend());
    std::printf("  %s:", what);
    for (size_t i = 0; i < grown.size() && i < 8; ++i)
        std::printf("%s %s +%ld KiB", i ? "," : "",
                    grown[i].second.substr(grown[i].second.rfind('/') + 1).c_str(), grown[i].first);
    std::printf("\n");
}

void Compare(const char* what, double quillon, double floor, double goal, const char* unit) {
    const double ratio = floor > 0 ? quillon / floor : -1;
    std::printf("%-34s %8.1f %s against %8.1f %s: %.2fx (goal at most %.2fx) %s\n", what, quillon,
                unit, floor, unit, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}
}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::string component = TESSARO_LIBRARY;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--component") == 0 && i + 1 < argc)
            component = argv[++i];
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }

    TempDir dir;
    const auto demo = dir.path() / "demo";
    const std::string make = std::string(QUILLON_MAKE_DEMO) + " " + demo.string() + " " +
                             QUILLON_MAKE_DEMO_IPOD + " >/dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the demo devices could not be made\n");
        return 1;
    }
    ::setenv("COM_REGISTRY_PATH", (dir.path() / "registry").c_str(), 1);
    if (com::RegisterInprocServer(CLSID_MobileDevice, component) != S_OK) {
        std::fprintf(stderr, "%s could not be registered\n", component.c_str());
        return 1;
    }
    ::setenv("TESSARO_DEVICES", (demo / "devices.json").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
    std::ofstream(dir.path() / "mountinfo");
    ::setenv("TESSARO_MOUNTINFO", (dir.path() / "mountinfo").c_str(), 1);
    for (const char* bus : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
        ::setenv(bus, "unix:path=/nonexistent/quillon-no-bus", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const auto runtime = dir.path() / "runtime";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    std::vector<double> floorMs, floorMiB, quillonMs, windowMs, windowMiB;
    Run lastFloor, lastQuillon, lastWindow;
    std::map<std::string, std::vector<double>> quillonMiB;
    bool connected = true;
    for (int round = 0; round < rounds; ++round) {
        // They take turns in going first, so none always finds the caches
        // warm.
        for (int turn = 0; turn < 3; ++turn) {
            const int program = (turn + round) % 3;
            if (program == 2) {
                const Run window = lastWindow = RunProbe(QUILLON_WINDOW_PROBE);
                windowMs.push_back(window.mappedMs);
                windowMiB.push_back(
                    window.residentMiB.count("start") ? window.residentMiB.at("start") : -1);
            } else if (program == 0) {
                const Run floor = lastFloor = RunProbe(QUILLON_FLOOR_DIALOG);
                floorMs.push_back(floor.mappedMs);
                floorMiB.push_back(floor.residentMiB.count("start") ? floor.residentMiB.at("start")
                                                                    : -1);
            } else {
                const Run quillon = lastQuillon = RunProbe(QUILLON_PROBE);
                quillonMs.push_back(quillon.mappedMs);
                for (const char* stage : {"start", "detect", "connect"})
                    quillonMiB[stage].push_back(
                        quillon.residentMiB.count(stage) ? quillon.residentMiB.at(stage) : -1);
                connected = connected && quillon.text.find("connected 1") != std::string::npos;
            }
        }
    }
    if (!connected) std::printf("warning: a run did not connect to the first demo device\n");
    const double floorRss = Median(floorMiB);
    std::printf("start-up against a one-dialog Qt 6 Widgets program, %d rounds, medians\n", rounds);
    std::printf("component: %s\n", component.c_str());
    Compare("resident after start", Median(quillonMiB["start"]), floorRss, 1.10, "MiB");
    Compare("resident after detecting the demo", Median(quillonMiB["detect"]), floorRss, 1.25,
            "MiB");
    Compare("resident after connecting", Median(quillonMiB["connect"]), floorRss, 1.25, "MiB");
    Compare("exec to window exposed", Median(quillonMs), Median(floorMs), 1.25, "ms");
    std::printf("Quillon's window with nothing behind it (Qt's share):\n");
    Compare("  resident after start", Median(windowMiB), floorRss, 1.10, "MiB");
    Compare("  exec to window exposed", Median(windowMs), Median(floorMs), 1.25, "ms");
    std::printf("  Quillon beyond its window: %+.1f MiB after start, %+.1f ms to the window\n",
                Median(quillonMiB["start"]) - Median(windowMiB),
                Median(quillonMs) - Median(windowMs));
    std::printf("where the resident memory goes (the last run):\n");
    std::printf("  the window's backing store (in [anon]): %ld KiB against %ld KiB\n",
                lastQuillon.windowKiB, lastFloor.windowKiB);
    Growth("the window, beyond the floor", lastFloor.files["start"], lastWindow.files["start"]);
    Growth("at start, beyond the window", lastWindow.files["start"], lastQuillon.files["start"]);
    Growth("added by the detection", lastQuillon.files["start"], lastQuillon.files["detect"]);
    Growth("added by connecting", lastQuillon.files["detect"], lastQuillon.files["connect"]);
    return 0;
}

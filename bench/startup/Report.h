#pragma once
// What the start-up probes tell the bench, one line each on standard output:
// "mapped <ns>" (the monotonic clock when the window was first exposed) and
// "rss <stage> <KiB>".
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace startup {
inline int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

inline void ReportMapped(int64_t ns) {
    std::printf("mapped %lld\n", static_cast<long long>(ns));
    std::fflush(stdout);
}
inline void ReportResident(const char* stage) {
    std::printf("rss %s %ld\n", stage, ResidentKiB());
    std::fflush(stdout);
}
}  // namespace startup

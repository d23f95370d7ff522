#pragma once
// What the start-up probes tell the bench, one line each on standard output:
// "mapped <ns>" (the monotonic clock when the window was first exposed),
// "window <width> <height>" (its size in device pixels, whose backing store
// is four bytes a pixel of anonymous memory),
// "rss <stage> <KiB>", and "map <stage> <KiB> <file>" for each file mapped
// (or "[anon]", "[heap]") with what of it is resident.
#include <time.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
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
inline void ReportWindow(int width, int height) {
    std::printf("window %d %d\n", width, height);
    std::fflush(stdout);
}
// What of each mapped file is resident, from /proc/self/smaps.
inline std::map<std::string, long> ResidentByFile() {
    std::map<std::string, long> kib;
    std::ifstream smaps("/proc/self/smaps");
    std::string current = "[anon]";
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind("Rss:", 0) == 0) {
            kib[current] += std::stol(line.substr(4));
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode [path]"
            size_t field = 0, at = 0;
            while (field < 5 && at != std::string::npos) {
                at = line.find_first_not_of(' ', line.find(' ', at));
                ++field;
            }
            current = at == std::string::npos ? "[anon]" : line.substr(at);
        }
    }
    return kib;
}

inline void ReportResident(const char* stage) {
    std::printf("rss %s %ld\n", stage, ResidentKiB());
    for (const auto& [file, kib] : ResidentByFile())
        if (kib > 0) std::printf("map %s %ld %s\n", stage, kib, file.c_str());
    std::fflush(stdout);
}
}  // namespace startup

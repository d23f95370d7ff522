#pragma once
// Whether a file whose path holds `part` is mapped into this process: what a
// test of lazily loaded libraries asks.
#include <fstream>
#include <string>
#include <string_view>

inline bool Mapped(std::string_view part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

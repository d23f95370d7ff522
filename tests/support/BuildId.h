#pragma once
// What binutils reads from a library file on disk, to hold against what the
// program reads from the image it loaded.
#include <cstdio>
#include <filesystem>
#include <string>

inline std::string BuildIdOnDisk(const std::filesystem::path& library) {
    const std::string command = "readelf -n '" + library.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    ::pclose(pipe);
    const std::string label = "Build ID: ";
    const size_t at = text.find(label);
    if (at == std::string::npos) return {};
    const size_t start = at + label.size();
    return text.substr(start, text.find('\n', start) - start);
}

#pragma once
// What a benchmark of the component on a phone rig needs around its timings:
// an environment that keeps the machine's own drives and buses out, the
// component created through its registration, polls as the program makes
// them, and files to copy and compare.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Registration.h"
#include "tessaro/interface/MobileDevice.h"

namespace benchkit {
using Clock = std::chrono::steady_clock;

// Seconds `f` took.
template <typename F>
double Time(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median of `runs` timings.
template <typename F>
double Median(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(f());
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Points the component at `dir`: its state, an empty mount table, the device
// list dir/devices.json (written by the caller), and no system or session bus.
inline void IsolateFromTheMachine(const std::filesystem::path& dir) {
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    std::ofstream(dir / "mountinfo");
    ::setenv("TESSARO_MOUNTINFO", (dir / "mountinfo").c_str(), 1);
    ::setenv("TESSARO_DEVICES", (dir / "devices.json").c_str(), 1);
    for (const char* bus : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
        ::setenv(bus, "unix:path=/nonexistent/quillon-no-bus", 1);
}

// As IsolateFromTheMachine, with no simulated device listed: the rig's
// phone is all the component finds.
inline void IsolateWithOnlyTheRig(const std::filesystem::path& dir) {
    IsolateFromTheMachine(dir);
    std::ofstream(dir / "devices.json") << R"({"devices": []})";
}

// Initialises COM and creates the component; says why not on stderr.
inline bool OpenComponent(IMobileDevicePtr& device) {
    CoInitialize(nullptr);
    if (com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY) != S_OK ||
        device.CreateInstance(CLSID_MobileDevice) != S_OK) {
        std::fprintf(stderr, "the component is not available\n");
        return false;
    }
    return true;
}

// Polls as the program does, leaving the CPU to the rig's cable.
inline LONG WaitIdle(IMobileDevicePtr& device) {
    for (LONG operation = 1; operation != 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device->GetOperation(&operation);
    }
    LONG code = -1;
    device->GetErrorCode(&code);
    return code;
}

// The row of `name` in the current level, or -1.
inline LONG RowOf(IMobileDevicePtr& device, const std::string& name) {
    device->FirstItem();
    WaitIdle(device);
    for (LONG previous = -2, index = -1;;) {
        device->GetItemIndex(&index);
        if (index == previous) return LONG{-1};
        _bstr_t item;
        device->GetItemName(item.GetAddress());
        if (item.narrow() == name) return index;
        previous = index;
        device->NextItem();
        WaitIdle(device);
    }
}

inline void WriteRandomFile(const std::filesystem::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint32_t x = 7;
    for (size_t done = 0; done < bytes; done += block.size()) {
        for (auto& b : block) b = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
    }
}

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool Same(const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::filesystem::file_size(a) == std::filesystem::file_size(b) && Slurp(a) == Slurp(b);
}
}  // namespace benchkit

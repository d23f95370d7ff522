// What adding one track to a large iPod library costs, through the
// component's COM interface, against libgpod's own itdb_write of the same
// library in the same run. Goal: at most 1.2 times it; nothing in the add
// grows with the square of the library.
// Usage: ipod_bench [tracks] (10000 by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "component/MobileDevice.h"
#include "platform/com/Bstr.h"
#include "platform/com/Registration.h"
#include "tests/support/TempDir.h"
#include "tools/ipod/IpodMaker.h"
// libgpod after the platform's types: glib defines TRUE and FALSE as macros.
#include <gpod/itdb.h>

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Polls as the program does, without taking the worker's processor away.
LONG WaitIdle(IMobileDevicePtr& device) {
    for (LONG operation = 1; operation != 0;) {
        device->GetOperation(&operation);
        if (operation != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LONG code = -1;
    device->GetErrorCode(&code);
    return code;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A library of `count` tracks written by libgpod; the tracks are inserted at
// the front, which costs nothing per track, and their files are not needed.
bool MakeLibrary(const std::filesystem::path& folder, int count) {
    if (!ipodmaker::MakeIpod(folder, "MA450", "Bench iPod")) return false;
    GError* error = nullptr;
    Itdb_iTunesDB* db = itdb_parse(folder.c_str(), &error);
    if (db == nullptr) return false;
    Itdb_Playlist* master = itdb_playlist_mpl(db);
    for (int i = 0; i < count; ++i) {
        Itdb_Track* track = itdb_track_new();
        track->title = g_strdup_printf("Track %05d", i);
        track->artist = g_strdup_printf("Artist %03d", i % 500);
        track->album = g_strdup_printf("Album %04d", i % 1000);
        track->ipod_path = g_strdup_printf(":iPod_Control:Music:F%02d:T%05d.mp3", i % 50, i);
        track->mediatype = ITDB_MEDIATYPE_AUDIO;
        track->size = 4000000;
        track->tracklen = 240000;
        itdb_track_add(db, track, 0);
        itdb_playlist_add_track(master, track, 0);
    }
    const bool written = itdb_write(db, &error);
    itdb_free(db);
    return written;
}

double TimeLibgpodWrite(const std::filesystem::path& folder) {
    GError* error = nullptr;
    Itdb_iTunesDB* db = itdb_parse(folder.c_str(), &error);
    const auto start = Clock::now();
    itdb_write(db, &error);
    const double seconds = Seconds(Clock::now() - start);
    itdb_free(db);
    return seconds;
}
}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    TempDir dir;
    ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
    std::ofstream(dir.path() / "mountinfo");
    ::setenv("TESSARO_MOUNTINFO", (dir.path() / "mountinfo").c_str(), 1);
    const auto folder = dir.path() / "ipod";
    if (!MakeLibrary(folder, count)) {
        std::fprintf(stderr, "could not make the library\n");
        return 1;
    }
    std::ofstream(dir.path() / "devices.json")
        << R"({"devices": [{"name": "Bench iPod", "connection": 4, "category": 6, "folder": "ipod"}]})";
    ::setenv("TESSARO_DEVICES", (dir.path() / "devices.json").c_str(), 1);

    ScopedRegistry registry;
    CoInitialize(nullptr);
    if (com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY) != S_OK) return 1;
    IMobileDevicePtr device;
    if (device.CreateInstance(CLSID_MobileDevice) != S_OK) return 1;
    device->DetectDevices(0);
    WaitIdle(device);
    device->SelectDevice(0);
    device->Connect(2);
    if (WaitIdle(device) != 0) return 1;
    device->GoDown(0);  // the master playlist
    WaitIdle(device);

    const auto local = dir.path() / "new.mp3";
    ipodmaker::WriteMp3(local, "New Track", "Bench", "Bench", 2);
    std::vector<double> adds, writes;
    double first = 0;
    for (int round = 0; round < 6; ++round) {
        // Alternating, so both see the same machine.
        writes.push_back(TimeLibgpodWrite(folder));
        const std::string name = "new" + std::to_string(round) + ".mp3";
        const auto start = Clock::now();
        device->TransferFile(_bstr_t(local.string()).get(), _bstr_t(name).get(), 1, 255);
        const LONG code = WaitIdle(device);
        const double seconds = Seconds(Clock::now() - start);
        if (code != 0) {
            std::fprintf(stderr, "adding a track ended with %ld\n", static_cast<long>(code));
            return 1;
        }
        if (round == 0)
            first = seconds;  // includes the backup of the old database
        else
            adds.push_back(seconds);
    }
    const double add = Median(adds);
    const double write = Median(writes);
    std::printf("library of %d tracks\n", count);
    std::printf("libgpod itdb_write:          %.3f s (median of %zu)\n", write, writes.size());
    std::printf(
        "component adds one track:    %.3f s (median of %zu; the first, with backup, %.3f s)\n",
        add, adds.size(), first);
    std::printf("ratio: %.2f (goal: at most 1.20)\n", add / write);
    device = nullptr;
    CoUninitialize();
    return 0;
}

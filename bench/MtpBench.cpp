// The MTP driver against libmtp's own tools, over the same emulated phone
// (tests/rigs/mtp) in the same run:
//  - 30 MiB copied from the phone and to it through the component, against
//    mtp-getfile and mtp-sendfile of the same file (goal: at least 0.9 of
//    their speed). The tools open the device each time, so their time for a
//    1-byte file is taken off theirs;
//  - a folder of 2,000 files listed through the component (GoDown, then
//    FirstItem/NextItem over every item), against mtp-files listing the
//    device with and without that folder: time per item.
// Usage: mtp_bench [MiB] (30 by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ComponentBenchKit.h"
#include "tests/rigs/mtp/MtpRig.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;
using namespace benchkit;

// The object ID mtp-files gives for `name`.
std::string IdOf(const mtprig::Rig& rig, const fs::path& scratch, const std::string& name) {
    rig.Run({"mtp-files"}, scratch);
    const std::string text = Slurp(scratch);
    std::smatch m;
    // The pattern expects the file name right after the ID; \s+ also crosses a line break between
    // them, and the closing newline keeps a longer name that begins with `name` from matching. No
    // match gives an empty string.
    const std::regex entry("File ID: ([0-9]+)\\s+Filename: " + name + "\\n");
    return std::regex_search(text, m, entry) ? m[1].str() : "";
}

// A tool's run against the phone, in seconds; exits the bench when it fails.
double Tool(const mtprig::Rig& rig, const std::vector<std::string>& command, const fs::path& out) {
    int rc = 0;
    const double t = Time([&] { rc = rig.Run(command, out); });
    if (rc != 0) {
        const std::string said = Slurp(out);
        std::fprintf(stderr, "%s failed (%d):\n%s\n", command[0].c_str(), rc,
                     said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
        std::exit(1);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    mtprig::EnsurePreload(argc, argv);
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30;
    const size_t bytes = mib << 20;
    TempDir dir;
    ScopedRegistry registry;
    IsolateWithOnlyTheRig(dir.path());

    mtprig::Rig rig(dir.path(), mtprig::Options{1, 1800});
    const fs::path local = dir.path() / "local";
    fs::create_directories(local);
    // Takes the output of the tool runs; IdOf reads it straight after its run, Tool only when the
    // run failed.
    const fs::path scratch = dir.path() / "tool.out";
    WriteRandomFile(rig.Storage() / "down.bin", bytes);
    WriteRandomFile(rig.Storage() / "tiny.bin", 1);
    WriteRandomFile(local / "up.bin", bytes);
    WriteRandomFile(local / "tiny.bin", 1);

    // libmtp's tools first: each opens the phone and lets it go.
    const std::string down = IdOf(rig, scratch, "down.bin");
    const std::string tiny = IdOf(rig, scratch, "tiny.bin");
    // Fetching a single byte costs little beyond opening the phone, so this stands for the opening
    // in both directions and is taken off the mtp-sendfile time as well.
    const double toolOpen = Median(3, [&] {
        return Tool(rig, {"mtp-getfile", tiny, (local / "t").string()}, scratch);
    });
    const double toolGet =
        Tool(rig, {"mtp-getfile", down, (local / "tool-down.bin").string()}, scratch);
    const double toolSend =
        Tool(rig, {"mtp-sendfile", (local / "up.bin").string(), "up.bin"}, scratch);
    // Compares with the files in the rig's storage folder itself, so each direction is checked
    // without relying on a transfer the other way.
    const bool toolsRight = Same(local / "tool-down.bin", rig.Storage() / "down.bin") &&
                            Same(local / "up.bin", rig.Storage() / "up.bin");
    // Has to run before Many exists: mtp-files lists the whole phone, so the folder's share is had
    // as the difference from the later run.
    const double toolFilesFew = Median(3, [&] { return Tool(rig, {"mtp-files"}, scratch); });

    IMobileDevicePtr device;
    if (!OpenComponent(device)) return 1;
    device->SetOption(_bstr_t("NeedMTP").get(), _variant_t::Bool(1));
    // Used twice, since the component lets the phone go while the tools run again. SelectDevice(0)
    // picks from the devices found, so the detection has to finish first; the result is the code
    // after Connect, 0 for success.
    auto connect = [&] {
        device->DetectDevices(8);
        WaitIdle(device);
        device->SelectDevice(0);
        device->Connect(1);
        return WaitIdle(device);
    };
    if (connect() != 0) {
        std::fprintf(stderr, "cannot connect to the rig's phone\n%s", rig.Logs().c_str());
        return 1;
    }
    const auto rowOf = [&](const std::string& name) { return RowOf(device, name); };
    device->SetOption(_bstr_t("itemNum").get(), _variant_t::Long(rowOf("down.bin")));
    LONG codeDown = -1, codeUp = -1;
    // The phone is already open here, which is why the tools' times are compared net of toolOpen.
    // The clock runs until WaitIdle returns, not just until TransferFile does.
    const double compGet = Time([&] {
        device->TransferFile(_bstr_t("down.bin").get(),
                             _bstr_t((local / "comp-down.bin").string()).get(), 2, 255);
        codeDown = WaitIdle(device);
    });
    const double compSend = Time([&] {
        device->TransferFile(_bstr_t((local / "up.bin").string()).get(),
                             _bstr_t("comp-up.bin").get(), 1, 255);
        codeUp = WaitIdle(device);
    });
    const bool compRight = codeDown == 0 && codeUp == 0 &&
                           Same(local / "comp-down.bin", rig.Storage() / "down.bin") &&
                           Same(local / "up.bin", rig.Storage() / "comp-up.bin");
    // mtp-files below opens the phone itself, so the component lets go of it first. The later
    // connect then starts from a phone that has the new folder.
    device->Disconnect();
    WaitIdle(device);

    // A folder of 2,000 files.
    constexpr int kFiles = 2000;
    fs::create_directories(rig.Storage() / "Many");
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(rig.Storage() / "Many" / ("f" + std::to_string(i)));
    const double toolFilesMany = Median(3, [&] { return Tool(rig, {"mtp-files"}, scratch); });

    connect();
    const LONG many = rowOf("Many");
    LONG codeList = -1;
    const double compDown = Time([&] {
        device->GoDown(many);
        codeList = WaitIdle(device);
    });
    int walked = 0;
    const double compWalk = Time([&] {
        device->FirstItem();
        WaitIdle(device);
        // The walk ends when NextItem leaves the index where it was. Indexes 0, 1, 2, 2 make three
        // full passes and a break on the fourth, which is not counted, so walked is 3. previous
        // starts at -2, unlike index's own -1, so the first pass does not end the walk.
        for (LONG previous = -2, index = -1;; ++walked) {
            device->GetItemIndex(&index);
            if (index == previous) break;
            _bstr_t name;
            device->GetItemName(name.GetAddress());
            previous = index;
            device->NextItem();
            WaitIdle(device);
        }
    });
    device->Disconnect();
    WaitIdle(device);
    // The interface has to be released before CoUninitialize shuts COM down.
    device = nullptr;
    CoUninitialize();

    const double mb = static_cast<double>(bytes) / 1e6;
    // The opening is timed in other runs, so with a small file the difference can be zero or
    // negative; 1e-6 keeps the divisions below finite and positive. 1.50 s less 0.30 s is 1.20 s,
    // while 0.30 s less 0.32 s becomes 0.000001 s.
    const double toolGetNet = std::max(toolGet - toolOpen, 1e-6);
    const double toolSendNet = std::max(toolSend - toolOpen, 1e-6);
    std::printf("MTP over the emulated cable (umtprd behind umockdev), %zu MiB\n", mib);
    std::printf("  opening the phone in a tool (mtp-getfile of 1 byte): %.2f s\n", toolOpen);
    std::printf(
        "  from the phone: mtp-getfile %.2f s (%.2f net, %.2f MB/s), component %.2f s "
        "(%.2f MB/s): %.2f of the tool's speed (goal 0.9)\n",
        toolGet, toolGetNet, mb / toolGetNet, compGet, mb / compGet, toolGetNet / compGet);
    std::printf(
        "  to the phone:   mtp-sendfile %.2f s (%.2f net, %.2f MB/s), component %.2f s "
        "(%.2f MB/s): %.2f of the tool's speed (goal 0.9)\n",
        toolSend, toolSendNet, mb / toolSendNet, compSend, mb / compSend, toolSendNet / compSend);
    std::printf("  copies byte for byte: tools %s, component %s\n", toolsRight ? "yes" : "NO",
                compRight ? "yes" : "NO");
    // 0.90 s with the folder and 0.10 s without leave 0.80 s for 2,000 files, or 400 us each.
    std::printf(
        "  listing %d files: mtp-files %.3f s with the folder, %.3f s without: "
        "%.1f us per item\n",
        kFiles, toolFilesMany, toolFilesFew, 1e6 * (toolFilesMany - toolFilesFew) / kFiles);
    // GoDown is divided by the number of files made, the walk by the items it met, with 0.0
    // printed if it met none.
    std::printf(
        "  listing %d files: component GoDown %.3f s (code %d): %.1f us per item; "
        "FirstItem/NextItem over %d items %.3f s: %.1f us per item\n",
        kFiles, compDown, static_cast<int>(codeList), 1e6 * compDown / kFiles, walked, compWalk,
        walked ? 1e6 * compWalk / walked : 0.0);
    // Only the byte comparisons and the copies' codes decide the exit status; the speeds and
    // codeList are just printed.
    return toolsRight && compRight ? 0 : 1;
}

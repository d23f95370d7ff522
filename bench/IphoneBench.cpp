// The iPhone driver against a small client of libimobiledevice's own AFC
// calls, over the same stand-in phone (tests/rigs/iphone) in the same run:
//  - 30 MiB copied from the phone and to it through the component, against
//    afc_file_read in 64 KiB blocks (as idevicebackup2 reads) and
//    afc_file_write in 8 KiB blocks (as ideviceimagemounter writes), and
//    both in the driver's own block size; the client's session is opened
//    before its clock starts, as the component's is (goal: at least 0.9 of
//    the client's speed);
//  - a folder of 2,000 files listed through the component (GoDown), against
//    afc_read_directory plus afc_get_file_info for each: time per item.
// Usage: iphone_bench [MiB] (30 by default).
#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ComponentBenchKit.h"
#include "tests/rigs/iphone/PhoneRig.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;
using namespace benchkit;

// libimobiledevice's own client: one session, AFC calls as its tools make them.
class Client {
  public:
    explicit Client(const std::string& udid) {
        // Each call needs what an earlier one made, from the device to the lockdown session, the
        // service and the AFC client. `&&` stops at the first failure, so the handles after it
        // stay null and the destructor skips them.
        ok_ =
            idevice_new_with_options(&device_, udid.c_str(), IDEVICE_LOOKUP_USBMUX) ==
                IDEVICE_E_SUCCESS &&
            lockdownd_client_new_with_handshake(device_, &lockdown_, "bench") ==
                LOCKDOWN_E_SUCCESS &&
            lockdownd_start_service(lockdown_, AFC_SERVICE_NAME, &service_) == LOCKDOWN_E_SUCCESS &&
            afc_client_new(device_, service_, &afc_) == AFC_E_SUCCESS;
    }
    ~Client() {
        // Freed in the reverse of the order the constructor opened them, so the device goes last,
        // after everything opened on it.
        if (afc_) afc_client_free(afc_);
        if (service_) lockdownd_service_descriptor_free(service_);
        if (lockdown_) lockdownd_client_free(lockdown_);
        if (device_) idevice_free(device_);
    }
    bool ok() const { return ok_; }

    bool Read(const std::string& path, const fs::path& local, uint32_t block) {
        uint64_t handle = 0;
        if (afc_file_open(afc_, path.c_str(), AFC_FOPEN_RDONLY, &handle) != AFC_E_SUCCESS)
            return false;
        std::ofstream out(local, std::ios::binary);
        std::vector<char> buf(block);
        while (true) {
            uint32_t got = 0;
            // A block may come back shorter than asked; `got` says how much of the buffer to keep.
            // The end of the file is a successful read of 0 bytes, not an error.
            if (afc_file_read(afc_, handle, buf.data(), block, &got) != AFC_E_SUCCESS) return false;
            if (got == 0) break;
            out.write(buf.data(), got);
        }
        return afc_file_close(afc_, handle) == AFC_E_SUCCESS;
    }
    bool Write(const fs::path& local, const std::string& path, uint32_t block) {
        uint64_t handle = 0;
        if (afc_file_open(afc_, path.c_str(), AFC_FOPEN_WRONLY, &handle) != AFC_E_SUCCESS)
            return false;
        std::ifstream in(local, std::ios::binary);
        std::vector<char> buf(block);
        while (in) {
            in.read(buf.data(), block);
            // A short last read puts the stream in a failed state, but gcount still gives its
            // bytes, so they are sent before `while (in)` ends the loop. When the size is a
            // multiple of the block, as 30 MiB in 8 KiB blocks is (3,840 of them), one more read
            // gives 0 and breaks out.
            const uint32_t n = static_cast<uint32_t>(in.gcount());
            if (n == 0) break;
            uint32_t written = 0;
            if (afc_file_write(afc_, handle, buf.data(), n, &written) != AFC_E_SUCCESS ||
                written != n)
                return false;
        }
        return afc_file_close(afc_, handle) == AFC_E_SUCCESS;
    }
    // What a file manager does for a folder: its names, then each one's info.
    size_t List(const std::string& path) {
        char** names = nullptr;
        if (afc_read_directory(afc_, path.c_str(), &names) != AFC_E_SUCCESS) return 0;
        size_t n = 0;
        for (char** p = names; *p; ++p) {
            if (std::string(*p) == "." || std::string(*p) == "..") continue;
            char** info = nullptr;
            // Counts just the entries whose info arrived, so a result below the number of files
            // shows that some call failed.
            if (afc_get_file_info(afc_, (path + "/" + *p).c_str(), &info) == AFC_E_SUCCESS) ++n;
            if (info) afc_dictionary_free(info);
        }
        afc_dictionary_free(names);
        return n;
    }

  private:
    bool ok_ = false;
    idevice_t device_ = nullptr;
    lockdownd_client_t lockdown_ = nullptr;
    lockdownd_service_descriptor_t service_ = nullptr;
    afc_client_t afc_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    // Writing to a connection the other side has closed would otherwise end the process by signal;
    // ignored, it comes back as an error.
    std::signal(SIGPIPE, SIG_IGN);
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30;
    const size_t bytes = mib << 20;
    TempDir dir;
    ScopedRegistry registry;
    IsolateWithOnlyTheRig(dir.path());

    phonerig::Rig rig(dir.path(), {phonerig::Phone{}}, 1800);
    // The phone's storage as a plain folder: what the client opens as "/down.bin" is down.bin in
    // here. Files are placed, removed and compared directly, without going through AFC.
    const fs::path phone = rig.Folder();
    const fs::path local = dir.path() / "local";
    fs::create_directories(local);
    WriteRandomFile(phone / "down.bin", bytes);
    WriteRandomFile(local / "up.bin", bytes);
    constexpr int kFiles = 2000;
    fs::create_directories(phone / "Many");
    for (int i = 0; i < kFiles; ++i) std::ofstream(phone / "Many" / ("IMG_" + std::to_string(i)));

    struct Run {
        const char* what;
        uint32_t readBlock, writeBlock;
        double read = 0, write = 0;
        bool right = false;
    };
    Run runs[] = {
        {"libimobiledevice's tools' blocks (read 64 KiB, write 8 KiB)", 64 << 10, 8 << 10},
        {"the driver's block (256 KiB)", 256 << 10, 256 << 10}};
    double clientList = 0;
    size_t clientListed = 0;
    {
        // The enclosing block ends the client's session before the component connects to the same
        // phone.
        Client client(rig.Udid());
        if (!client.ok()) {
            std::fprintf(stderr, "the client cannot reach the rig's phone\n%s", rig.Log().c_str());
            return 1;
        }
        for (Run& r : runs) {
            // Every round overwrites these, so `right` speaks for the last round, whose files are
            // the ones compared below.
            bool readOk = false, writeOk = false;
            r.read = Median(3, [&] {
                return Time(
                    [&] { readOk = client.Read("/down.bin", local / "c-down.bin", r.readBlock); });
            });
            // Each run writes a new file, as each copy of the component does.
            r.write = Median(3, [&] {
                fs::remove(phone / "c-up.bin");
                return Time(
                    [&] { writeOk = client.Write(local / "up.bin", "/c-up.bin", r.writeBlock); });
            });
            r.right = readOk && writeOk && Same(local / "c-down.bin", phone / "down.bin") &&
                      Same(local / "up.bin", phone / "c-up.bin");
        }
        clientList = Median(3, [&] { return Time([&] { clientListed = client.List("/Many"); }); });
    }
    fs::remove(phone / "c-up.bin");

    IMobileDevicePtr device;
    if (!OpenComponent(device)) return 1;
    device->SetOption(_bstr_t("NeediDevice").get(), _variant_t::Bool(1));
    device->DetectDevices(64);
    WaitIdle(device);
    device->SelectDevice(0);
    device->Connect(1);
    if (WaitIdle(device) != 0) {
        std::fprintf(stderr, "cannot connect to the rig's phone\n%s", rig.Log().c_str());
        return 1;
    }
    // A row number holds for the listing as it stands, and uploads add to that listing, so the row
    // is looked up by name when it is needed.
    const auto rowOf = [&](const std::string& name) { return RowOf(device, name); };
    LONG codeDown = -1, codeUp = -1;
    int n = 0;
    const double compGet = Median(3, [&] {
        fs::remove(local / "comp-down.bin");
        // The row lookup and the option stay outside the clock, which runs from TransferFile until
        // WaitIdle returns. Direction 2 is from the phone, 1 to it.
        device->SetOption(_bstr_t("itemNum").get(), _variant_t::Long(rowOf("down.bin")));
        return Time([&] {
            device->TransferFile(_bstr_t("down.bin").get(),
                                 _bstr_t((local / "comp-down.bin").string()).get(), 2, 255);
            codeDown = WaitIdle(device);
        });
    });
    const double compSend = Median(3, [&] {
        const std::string name = "comp-up" + std::to_string(n++) + ".bin";
        // n has already moved on, so n - 2 is the upload of the round before. Round one sends
        // comp-up0.bin and looks for comp-up-1.bin, which does not exist, so nothing is removed;
        // round two sends comp-up1.bin and removes comp-up0.bin; round three sends comp-up2.bin
        // and removes comp-up1.bin.
        fs::remove(phone / ("comp-up" + std::to_string(n - 2) + ".bin"));
        return Time([&] {
            device->TransferFile(_bstr_t((local / "up.bin").string()).get(), _bstr_t(name).get(), 1,
                                 255);
            codeUp = WaitIdle(device);
        });
    });
    // comp-up2.bin is the upload of the third and last round, the one not removed. Changing the
    // number of rounds above means changing this name too.
    const bool compRight = codeDown == 0 && codeUp == 0 &&
                           Same(local / "comp-down.bin", phone / "down.bin") &&
                           Same(local / "up.bin", phone / "comp-up2.bin");
    const LONG many = rowOf("Many");
    LONG codeList = -1;
    const double compList = Median(3, [&] {
        return Time([&] {
            // GoUp brings the component back to the root, so `many` can be used again in the next
            // round. Its time is counted with GoDown's, but the code kept is GoDown's.
            device->GoDown(many);
            codeList = WaitIdle(device);
            device->GoUp();
            WaitIdle(device);
        });
    });
    device->Disconnect();
    WaitIdle(device);
    device = nullptr;
    CoUninitialize();

    // Sizes are given in MiB but speeds in millions of bytes: 30 MiB is 31.46 MB.
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf(
        "iPhone over the stand-in phone (libimobiledevice, libusbmuxd, a Python AFC), %zu MiB\n",
        mib);
    for (const Run& r : runs) {
        std::printf(
            "  client with %s: read %.3f s (%.1f MB/s), write %.3f s (%.1f MB/s), right: %s\n",
            r.what, r.read, mb / r.read, r.write, mb / r.write, r.right ? "yes" : "NO");
        // Both moved the same bytes, so the ratio of speeds is the client's time over the
        // component's: 0.90 s against 1.20 s gives 0.75, below the goal.
        std::printf(
            "    component against it: from the phone %.2f, to the phone %.2f of its speed "
            "(goal 0.9)\n",
            r.read / compGet, r.write / compSend);
    }
    std::printf(
        "  component: from the phone %.3f s (%.1f MB/s), to the phone %.3f s (%.1f MB/s), "
        "right: %s\n",
        compGet, mb / compGet, compSend, mb / compSend, compRight ? "yes" : "NO");
    std::printf(
        "  listing %d files: client afc_read_directory + afc_get_file_info %.3f s "
        "(%zu items, %.1f us per item); component GoDown and GoUp %.3f s (code %d, %.1f us "
        "per item)\n",
        kFiles, clientList, clientListed, 1e6 * clientList / kFiles, compList,
        static_cast<int>(codeList), 1e6 * compList / kFiles);
    // The exit status tells of correct copies; a missed speed goal or a failed listing shows in
    // the printout alone.
    return runs[0].right && runs[1].right && compRight ? 0 : 1;
}

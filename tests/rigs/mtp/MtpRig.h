#pragma once
// A phone on a USB cable with no USB: umtprd, a real MTP responder, serves
// folders as the phone's storages, and mtp_cable.py joins it to libusb
// through umockdev's emulated /sys and /dev/bus/usb. Everything in this
// process that looks for USB devices (libmtp, so the component too) finds the
// phone once a rig is up. One rig per process: libusb watches the emulated bus
// it first met for as long as the process lives (ctest runs each test alone).
//
// The test program must run with umockdev's preload library; RigMain.cpp's
// main re-executes the program with it when it is missing.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mtprig {

struct Options {
    int storages = 1;   // "Internal shared storage", then "SD card", ...
    int seconds = 110;  // the rig ends itself after this, whatever happens
};

// What the rig's phone says it is (a Google Pixel, in libmtp's device table).
inline constexpr unsigned kVendor = 0x18d1;
inline constexpr unsigned kProduct = 0x4ee1;
inline constexpr const char* kManufacturer = "Google";
inline constexpr const char* kModel = "Pixel 7";
inline constexpr const char* kSerial = "28131FDH2000AX";
inline constexpr const char* kFirmware = "TQ3A.230901.001";
inline constexpr const char* kStorageNames[] = {"Internal shared storage", "SD card"};

// Another process holding the phone, as a desktop file manager does.
class Holder {
  public:
    Holder(pid_t pid, int input) : pid_(pid), input_(input) {}
    ~Holder();
    Holder(Holder&& other) noexcept;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    Holder& operator=(Holder&&) = delete;
    pid_t Pid() const { return pid_; }
    // Lets go of the phone and ends.
    void Release();

  private:
    pid_t pid_;
    int input_;
};

class Rig {
  public:
    explicit Rig(const std::filesystem::path& dir, Options options = {});
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The folder standing for storage `index` of the phone.
    const std::filesystem::path& Storage(int index = 0) const { return storages_.at(index); }
    // The phone's /dev/bus/usb node; empty while unplugged.
    const std::string& Node() const { return node_; }
    unsigned DeviceNumber() const;
    // The bus the phone is on: one of its own, as rigs may run side by side.
    unsigned Bus() const { return static_cast<unsigned>(bus_); }

    // Pulls the cable: URBs in flight fail, the device and its node go.
    void Unplug();
    // Plugs it in again: the responder restarts; the node gets the next number.
    void Plug();

    Holder Hold() const;

    // Runs a program (mtp-tools) against the phone; its output goes to `out`.
    int Run(const std::vector<std::string>& command, const std::filesystem::path& out) const;

    // The responder's and the cable's logs, for a failing test's message.
    std::string Logs() const;

  private:
    std::string Command(const std::string& line);
    std::vector<std::string> Environment() const;
    void Stop();

    std::filesystem::path dir_;
    std::vector<std::filesystem::path> storages_;
    std::string root_;
    std::string node_;
    pid_t cable_ = -1;
    int control_ = -1;
    int bus_ = 1;
    int busLock_ = -1;
};

// Re-executes the program with umockdev's preload (after the sanitizer's
// runtime, which must come first) unless it already runs with it.
void EnsurePreload(int argc, char** argv);

}  // namespace mtprig

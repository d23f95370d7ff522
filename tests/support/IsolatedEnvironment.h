#pragma once
// The component's surroundings for one test, as the process's variables that
// it reads (the component loaded through COM and the program see the same):
// a private state folder, an empty mount table instead of the machine's
// drives, no system or session bus, no usbmuxd (so no phone of the machine's
// takes part unless a test stands one in), and the given device list, or none.
// Set changes one more variable for this test; everything is put back as it
// was when the environment goes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class IsolatedEnvironment {
  public:
    static constexpr const char* kNoBus = "unix:path=/nonexistent/quillon-no-bus";
    static constexpr const char* kNoUsbmuxd = "UNIX:/nonexistent/quillon-no-usbmuxd";

    // Everything under `folder`; `deviceList` names the simulated devices.
    explicit IsolatedEnvironment(const std::filesystem::path& folder,
                                 std::optional<std::filesystem::path> deviceList = std::nullopt) {
        Set("XDG_STATE_HOME", (folder / "state").string());
        std::ofstream(folder / "mountinfo");
        Set("TESSARO_MOUNTINFO", (folder / "mountinfo").string());
        if (deviceList)
            Set("TESSARO_DEVICES", deviceList->string());
        else
            Unset("TESSARO_DEVICES");
        for (const char* bus : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
            Set(bus, kNoBus);
        Set("USBMUXD_SOCKET_ADDRESS", kNoUsbmuxd);
    }
    ~IsolatedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value) {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Save(name);
        ::unsetenv(name.c_str());
    }

  private:
    // The first value a variable had is the one put back.
    void Save(const std::string& name) {
        for (const auto& entry : saved_)
            if (entry.first == name) return;
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

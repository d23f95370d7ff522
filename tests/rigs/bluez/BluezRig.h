#pragma once
// A Bluetooth stack with no radio, for tests: a private "system" bus and
// session bus (dbus-daemon with its own configuration), python3-dbusmock's
// bluez5 template serving org.bluez on the first, and obex_rig.py (over
// dbusmock's bluez5-obex) serving org.bluez.obex on the second, with a
// folder standing for the phone. The test process and everything it starts
// talk to these buses only; the machine's own buses are never touched.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessaro/bluetooth/Bus.h"

class BluezRig {
  public:
    struct Parts {
        bool bluetoothd = true;  // serve org.bluez
        bool obexd = true;       // serve org.bluez.obex
    };
    BluezRig(const std::filesystem::path& dir, Parts parts);
    explicit BluezRig(const std::filesystem::path& dir) : BluezRig(dir, Parts{}) {}
    ~BluezRig();
    BluezRig(const BluezRig&) = delete;
    BluezRig& operator=(const BluezRig&) = delete;

    // The folder standing for the phone's storage.
    const std::filesystem::path& Phone() const { return phone_; }

    // org.bluez: an adapter ("hci0"), and a device on it; the device's path.
    void AddAdapter(const std::string& name);
    std::string AddDevice(const std::string& adapter, const std::string& address,
                          const std::string& alias);
    void SetClass(const std::string& device, uint32_t deviceClass);
    void SetUuids(const std::string& device, const std::vector<std::string>& uuids);
    void SetModalias(const std::string& device, const std::string& modalias);
    // The device's services appear only when BlueZ connects to it.
    void ResolveOnConnect(const std::string& device, const std::vector<std::string>& uuids);

    // org.bluez.obex: see obex_rig.py.
    void Fail(const std::string& method, const std::string& error, const std::string& message);
    void Pace(uint32_t bytes, uint32_t ms);
    void CreateDelay(uint32_t ms);
    void Vanish();
    void AddListed(const std::string& type, const std::string& name);
    uint32_t Sessions();

    tessaro::bt::Bus& System() { return *system_; }
    tessaro::bt::Bus& Session() { return *session_; }

  private:
    void Start(Parts parts);
    void Stop();
    pid_t StartBus(const std::string& name, std::string& address);
    pid_t StartMock(const std::vector<std::string>& args, const std::string& log);
    void Device(const std::string& device, const char* property, const tessaro::bt::Append& append);
    void Rig(const char* method, const tessaro::bt::Append& append = {});

    std::filesystem::path dir_;
    std::filesystem::path phone_;
    std::vector<pid_t> children_;  // mocks first, then the buses
    std::unique_ptr<tessaro::bt::Bus> system_;
    std::unique_ptr<tessaro::bt::Bus> session_;
};

inline const char* const kObjectPushUuid = "00001105-0000-1000-8000-00805f9b34fb";
inline const char* const kFileTransferUuid = "00001106-0000-1000-8000-00805f9b34fb";

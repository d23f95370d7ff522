#pragma once
// A phone reached through BlueZ: its services from the service UUIDs BlueZ
// holds (resolved on request), its storage through an OBEX file-transfer
// session (a BluetoothStorage under the storage core), sending through an
// object-push session. Files obexd reads or writes are the tester's own or
// live in a private staging folder; what comes from the phone reaches the
// tester's path only whole.
#include <memory>
#include <string>

#include "tessaro/bluetooth/BluezDevice.h"
#include "tessaro/shared/Staging.h"
#include "tessaro/shared/StorageDevice.h"

namespace tessaro::bt {
class BluetoothDevice final : public kit::StorageDevice {
  public:
    explicit BluetoothDevice(BluezDevice info);
    ~BluetoothDevice() override;

    const BluezDevice& Info() const { return info_; }

    const Identity& Ident() const override { return identity_; }
    SHORT Services() const override { return services_; }
    LONG DetectServices(Progress& progress) override;
    // Object push, whether or not the file-transfer session is open.
    LONG Send(const std::string& localPath, const std::string& name, LONG mode,
              Progress& progress) override;

  private:
    BluezDevice info_;
    Identity identity_;
    SHORT services_;
    kit::Staging staging_;
};
}  // namespace tessaro::bt

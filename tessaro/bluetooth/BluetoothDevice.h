#pragma once
// A phone reached through BlueZ: its services from the service UUIDs BlueZ
// holds (resolved on request), its storage through an OBEX file-transfer
// session, sending through an object-push session. Files obexd reads or
// writes are the tester's own or live in the driver's private staging
// folder; what comes from the phone reaches the tester's path only whole.
#include <memory>
#include <string>

#include "tessaro/Device.h"
#include "tessaro/bluetooth/BluezDevice.h"
#include "tessaro/bluetooth/ObexClient.h"
#include "tessaro/bluetooth/Staging.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro::bt {
class BluetoothDevice : public Device {
  public:
    explicit BluetoothDevice(BluezDevice info);
    ~BluetoothDevice() override;

    const BluezDevice& Info() const { return info_; }

    const Identity& Ident() const override { return identity_; }
    SHORT Services() const override { return services_; }
    bool IsConnected() const override { return connected_; }
    LONG DetectServices(Progress& progress) override;
    LONG Connect(LONG mode, Progress& progress) override;
    LONG Disconnect(Progress& progress) override;
    std::vector<Memory> Memories() const override;
    LONG RecreateDatabase(Progress& progress) override;

    LONG GoToRoot() override;
    LONG GoDown(size_t index) override;
    LONG GoUp() override;
    LONG Refresh() override;
    ItemList Items() const override { return items_; }

    LONG CreateFolder(const std::string& name) override;
    LONG Rename(size_t index, const std::string& name) override;
    LONG Delete(size_t index, Progress& progress) override;
    LONG CopyIn(const std::string& localPath, const std::string& name, Progress& progress) override;
    LONG CopyOut(size_t index, const std::string& localPath, Progress& progress) override;
    LONG Send(const std::string& localPath, const std::string& name, LONG mode,
              Progress& progress) override;

    LONG OpenRead(size_t index) override;
    LONG OpenWrite(const std::string& name, uint32_t size) override;
    LONG ReadBlock(std::vector<BYTE>& block, Progress& progress) override;
    LONG WriteBlock(const BYTE* data, size_t size, Progress& progress) override;
    LONG CloseFile(bool cancelled) override;
    LONG FileState() const override;
    LONG OpenReadWatched(size_t index, Progress& progress) override;
    LONG CloseFileWatched(bool cancelled, Progress& progress) override;
    std::string FailureReason() const override { return reason_; }

  private:
    // The code for a refused request; a session found gone disconnects.
    LONG Refused(const BusError& error, LONG otherwise);
    LONG TransferFailed();
    bool Exists(const std::string& name) const;
    const Item* At(size_t index, SHORT type) const;
    // Receives a phone file into a staged file; its path, or "" with `code`.
    std::string Receive(const Item& item, Progress& progress, LONG& code);
    LONG Put(const std::string& localPath, const std::string& name, Progress& progress);

    BluezDevice info_;
    Identity identity_;
    SHORT services_;
    bool connected_ = false;
    ObexClient ftp_;
    std::vector<std::string> levelNames_;
    ItemList items_ = std::make_shared<const std::vector<Item>>();
    Staging staging_;

    struct OpenFile;
    std::unique_ptr<OpenFile> open_;
    std::string reason_;
};
}  // namespace tessaro::bt

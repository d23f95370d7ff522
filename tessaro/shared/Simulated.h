#pragma once
// What a simulated device adds to a real driver: the identity the device list
// gives, a slow link (latency before each exchange, bytes per second), faults
// (operation name -> result code) and services that a wireless device only
// shows once detected. Any driver can wear it, so a simulated iPod is a real
// iPod folder on a slow link.
#include <memory>

#include "tessaro/shared/DeviceList.h"

namespace tessaro {
class SimulatedDevice final : public Device {
  public:
    SimulatedDevice(std::unique_ptr<Device> inner, const DeviceSpec& spec);
    ~SimulatedDevice() override;

    const Identity& Ident() const override { return identity_; }
    std::filesystem::path Storage() const override { return inner_->Storage(); }
    LONG Fault(const std::string& operation) const override;
    SHORT Services() const override { return services_; }
    bool IsConnected() const override { return inner_->IsConnected(); }
    LONG DetectServices(Progress& progress) override;
    LONG Connect(LONG mode, Progress& progress) override;
    LONG Disconnect(Progress& progress) override;
    std::vector<Memory> Memories() const override { return inner_->Memories(); }
    LONG RecreateDatabase(Progress& progress) override;

    LONG GoToRoot() override { return inner_->GoToRoot(); }
    LONG GoDown(size_t index) override { return inner_->GoDown(index); }
    LONG GoUp() override { return inner_->GoUp(); }
    LONG Refresh() override { return inner_->Refresh(); }
    ItemList Items() const override { return inner_->Items(); }

    LONG CreateFolder(const std::string& name) override { return inner_->CreateFolder(name); }
    LONG Rename(size_t index, const std::string& name) override {
        return inner_->Rename(index, name);
    }
    LONG Delete(size_t index, Progress& progress) override;
    LONG CopyIn(const std::string& localPath, const std::string& name, Progress& progress) override;
    LONG CopyOut(size_t index, const std::string& localPath, Progress& progress) override;
    LONG Send(const std::string& localPath, const std::string& name, LONG mode,
              Progress& progress) override;

    LONG OpenRead(size_t index) override { return inner_->OpenRead(index); }
    LONG OpenWrite(const std::string& name, uint32_t size) override {
        return inner_->OpenWrite(name, size);
    }
    LONG ReadBlock(std::vector<BYTE>& block, Progress& progress) override;
    LONG WriteBlock(const BYTE* data, size_t size, Progress& progress) override;
    LONG CloseFile(bool cancelled) override { return inner_->CloseFile(cancelled); }
    LONG FileState() const override { return inner_->FileState(); }
    LONG OpenReadWatched(size_t index, Progress& progress) override;
    LONG CloseFileWatched(bool cancelled, Progress& progress) override;
    std::string FailureReason() const override { return inner_->FailureReason(); }

  private:
    class LinkProgress;

    std::unique_ptr<Device> inner_;
    Identity identity_;
    Link link_;
    std::map<std::string, LONG> faults_;
    SHORT services_;
};
}  // namespace tessaro

#pragma once
// A device whose driver lives in a module that is loaded only when the
// device is first used (connected, sent to, asked to mend its database), so
// that detecting it maps none of the driver's libraries. Until then it
// answers as any device not yet connected does, from what the detection
// learnt of it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "tessaro/Device.h"
#include "tessaro/Environment.h"
#include "tessaro/shared/DeviceList.h"

namespace tessaro {
class DeferredDevice final : public Device {
  public:
    // `spec` holds the identity the detection gave; `driver` names the
    // module whose `open` makes the device.
    DeferredDevice(const Environment& env, DeviceSpec spec, std::string driver);
    ~DeferredDevice() override;

    const Identity& Ident() const override { return spec_.identity; }
    std::filesystem::path Storage() const override { return spec_.folder; }
    SHORT Services() const override { return spec_.identity.services; }
    bool IsConnected() const override;
    LONG DetectServices(Progress& progress) override;
    LONG Connect(LONG mode, Progress& progress) override;
    LONG Disconnect(Progress& progress) override;
    std::vector<Memory> Memories() const override;
    LONG RecreateDatabase(Progress& progress) override;

    LONG GoToRoot() override;
    LONG GoDown(size_t index) override;
    LONG GoUp() override;
    LONG Refresh() override;
    ItemList Items() const override;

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
    std::string FailureReason() const override;

  private:
    // The device itself, made on the worker thread at the first call that
    // needs it. A driver that cannot be had leaves the storage to the folder
    // driver, so the files stay reachable.
    Device& Real();
    // The device once made, for the accessors other threads call.
    const Device* Made() const { return made_.load(std::memory_order_acquire); }

    Environment env_;
    DeviceSpec spec_;
    std::string driver_;
    std::unique_ptr<Device> real_;
    std::atomic<const Device*> made_{nullptr};
};
}  // namespace tessaro

#pragma once
// The drivers the conformance suite runs on: a folder device on a temporary
// folder, the iPod's folder mode on an iPod made in one, and MTP with the
// in-process phone behind its libmtp seam.
#include <filesystem>

#include "tests/rigs/bluez/BluezRig.h"
#include "tests/tessaro/conformance/Rig.h"
#include "tests/tessaro/mtp/FakeMtp.h"

namespace conformance {
class FolderRig : public Rig {
  public:
    FolderRig();
    std::unique_ptr<tessaro::Device> Open() override;
    const tessaro::kit::Storage* Seam(tessaro::Device& device) const override;
    void AddFile(const std::string& path, const std::string& data, int64_t modified) override;
    std::optional<std::string> Read(const std::string& path) override;
    void Remove(const std::string& path) override;
    std::vector<std::string> Names(const std::string& folder) override;
    void Unplug() override;
    std::shared_ptr<void> Full() override;
    std::string_view CannotProvoke(Provoke what) const override;
    size_t Block() const override { return 64 * 1024; }

  protected:
    TempDir side_;
    std::filesystem::path root_;
};

// A phone over Bluetooth: BlueZ and obexd mocked on private buses, serving
// a folder as the phone's storage.
class BluetoothRig final : public FolderRig {
  public:
    BluetoothRig();
    std::unique_ptr<tessaro::Device> Open() override;
    void Unplug() override;
    std::shared_ptr<void> Full() override { return nullptr; }
    void AddHostile() override;
    std::string_view CannotProvoke(Provoke what) const override;

  private:
    std::unique_ptr<BluezRig> bluez_;
    std::string path_;
};

class IpodFolderRig final : public FolderRig {
  public:
    IpodFolderRig();
    std::unique_ptr<tessaro::Device> Open() override;
    const tessaro::kit::Storage* Seam(tessaro::Device& device) const override;
};

class FakeMtpRig final : public Rig {
  public:
    FakeMtpRig();
    std::unique_ptr<tessaro::Device> Open() override;
    const tessaro::kit::Storage* Seam(tessaro::Device& device) const override;
    void AddFile(const std::string& path, const std::string& data, int64_t modified) override;
    std::optional<std::string> Read(const std::string& path) override;
    void Remove(const std::string& path) override;
    std::vector<std::string> Names(const std::string& folder) override;
    void Unplug() override;
    std::shared_ptr<void> Full() override;
    void GoneInNextListing() override;
    void AddHostile() override;

  private:
    // The folder of `path`'s parent, made on the way when `make`; 0 when absent.
    std::optional<uint32_t> FolderOf(const std::string& folder, bool make);
    std::shared_ptr<fake::Library> library_ = std::make_shared<fake::Library>();
    std::shared_ptr<fake::Phone> phone_;
    uint32_t storage_ = 0;
    TempDir side_;
};
}  // namespace conformance

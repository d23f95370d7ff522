#pragma once
#include <sys/types.h>

#include <memory>

#include "tessaro/shared/DeviceList.h"

namespace tessaro {
// A device whose storage is a folder: a mounted removable drive, or the
// storage of a simulated device. What it is sent lands in its inbox folder.
class FolderDevice : public Device {
  public:
    explicit FolderDevice(DeviceSpec spec);
    ~FolderDevice() override;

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
    std::string FailureReason() const override { return reason_; }

  private:
    int Level() const { return levels_.empty() ? root_.get() : levels_.back().get(); }
    std::string LevelPath() const;
    bool Vanished() const;
    // After a failure: a storage that has gone away disconnects the device.
    LONG Failure(LONG code);
    // Fails with `code`, saying why: the system's words and the path they concern.
    LONG Because(LONG code, const std::string& why);
    LONG BecauseErrno(LONG code, int err, const std::string& path);
    // Where `name` lies in the storage, for a reason to name it.
    std::string PathOf(const std::string& name) const;
    const Item* FileAt(size_t index) const;
    // Counts a block moved through the open file, pacing a slow link.
    LONG Moved(size_t bytes, Progress& progress);
    LONG CopyFromLocal(int folder, const std::string& localPath, const std::string& name,
                       Progress& progress);

    DeviceSpec spec_;
    bool connected_ = false;
    fs::HeldFolder root_;
    std::vector<fs::UniqueFd> levels_;
    std::vector<std::string> levelNames_;
    ItemList items_ = std::make_shared<const std::vector<Item>>();

    struct OpenFile;
    std::unique_ptr<OpenFile> open_;
    std::string reason_;
};
}  // namespace tessaro

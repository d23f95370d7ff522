#pragma once
// A phone, player or camera reached over MTP through libmtp: its storages
// are the memories, browsed one folder at a time by the device's own object
// IDs. The libmtp session is opened on connecting (and for a send) and is
// held only while connected: MTP is exclusive, and a phone held here is
// one the desktop's file manager cannot reach. What the device says of a
// failure goes into the device-list file, one line each.
#include <filesystem>
#include <memory>
#include <string>

#include "tessaro/Device.h"
#include "tessaro/mtp/Seam.h"

namespace tessaro::mtp {
// The device's identity from libmtp's table and the device's own answers
// (`info` null: the device could not be opened).
Identity IdentityOf(const RawDevice& raw, const DeviceInfo* info);

// Why a device cannot be opened, for the device-list file: who holds it and
// how to release it, when another program does.
std::string HeldReason(const RawDevice& raw, const std::filesystem::path& proc = "/proc");

class MtpDevice : public Device {
  public:
    MtpDevice(std::shared_ptr<Library> library, RawDevice raw, Identity identity,
              std::filesystem::path listFile);
    ~MtpDevice() override;

    const RawDevice& Raw() const { return raw_; }

    const Identity& Ident() const override { return identity_; }
    SHORT Services() const override { return identity_.services; }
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
    LONG OpenReadWatched(size_t index, Progress& progress) override;
    LONG CloseFileWatched(bool cancelled, Progress& progress) override;
    std::string FailureReason() const override { return reason_; }

  private:
    // One level: the list of storages (several of them), or one folder.
    struct Level {
        bool storages = false;
        uint32_t storage = 0;
        uint32_t parent = kTop;
        std::string name;
    };
    struct OpenFile;

    Level Root() const;
    const StorageInfo* StorageOf(uint32_t id) const;
    std::string StorageName(size_t index) const;
    LONG List();
    void ReadStorages();
    bool Exists(const std::string& name) const;
    const Object* FileAt(size_t index) const;
    // The result code of a failed request: the device gone ends the
    // connection (`gone`), else the device's answer decides (`refused`).
    // What the device said goes into the device-list file, unless the
    // tester asked for the failure (`cancelled`).
    LONG Failed(LONG refused, LONG gone, bool cancelled = false);
    void Lose();
    void Note(const std::string& text) const;
    LONG Upload(int fd, uint64_t size, const std::string& name, uint32_t storage, uint32_t parent,
                const std::vector<Object>& before, Progress& progress);
    LONG Remove(const Object& object, Progress& progress, int depth);

    std::shared_ptr<Library> library_;
    RawDevice raw_;
    Identity identity_;
    std::filesystem::path listFile_;
    // What the last note said: the reason of the last failure.
    mutable std::string reason_;
    std::unique_ptr<Session> session_;
    bool connected_ = false;
    std::vector<StorageInfo> storages_;
    std::vector<Level> levels_;
    std::vector<Object> objects_;  // the current level, in the order of items_
    ItemList items_ = std::make_shared<const std::vector<Item>>();
    std::unique_ptr<OpenFile> open_;
};
}  // namespace tessaro::mtp

#pragma once
// One device, whichever driver finds it: its identity, services, connection,
// memories, the current level of its storage with the items there, and the
// transfers. Calls come from the component's one worker thread, except the
// const accessors, which the component guards with its own mutex.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Types.h"
#include "tessaro/Progress.h"

namespace tessaro {
struct Identity {
    std::string name;
    LONG connection = 0;
    LONG category = 0;
    LONG model = 0;
    SHORT services = 0;
    std::string manufacturer;
    std::string serial;
    std::string firmware;
};

struct Memory {
    std::string name;
    uint64_t usedKilobytes = 0;
    uint64_t freeKilobytes = 0;
};

struct Item {
    std::string rawName;         // the bytes the storage holds; operations go by these
    std::u16string displayName;  // what the tester sees (invalid bytes replaced)
    SHORT type = 0;
    uint64_t size = 0;
    bool writable = true;
    DATE modified = 0;
    std::string memoryType;
    std::string path;
};

class Device {
  public:
    virtual ~Device() = default;

    virtual const Identity& Ident() const = 0;
    // The local folder that holds the device's storage, when it has one (a
    // mounted drive, a simulated device); empty for a device reached another way.
    virtual std::filesystem::path Storage() const { return {}; }
    // The result code a simulated fault makes `operation` end with, or 0.
    virtual LONG Fault(const std::string& operation) const {
        (void)operation;
        return 0;
    }
    virtual SHORT Services() const = 0;
    virtual bool IsConnected() const = 0;
    virtual LONG DetectServices(Progress& progress) = 0;
    virtual LONG Connect(LONG mode, Progress& progress) = 0;
    virtual LONG Disconnect(Progress& progress) = 0;
    virtual std::vector<Memory> Memories() const = 0;
    virtual LONG RecreateDatabase(Progress& progress) = 0;

    // The current level and its items, listed when it changes.
    virtual LONG GoToRoot() = 0;
    virtual LONG GoDown(size_t index) = 0;
    virtual LONG GoUp() = 0;
    virtual LONG Refresh() = 0;
    using ItemList = std::shared_ptr<const std::vector<Item>>;
    virtual ItemList Items() const = 0;

    virtual LONG CreateFolder(const std::string& name) = 0;
    virtual LONG Rename(size_t index, const std::string& name) = 0;
    virtual LONG Delete(size_t index, Progress& progress) = 0;
    virtual LONG CopyIn(const std::string& localPath, const std::string& name,
                        Progress& progress) = 0;
    virtual LONG CopyOut(size_t index, const std::string& localPath, Progress& progress) = 0;
    // Sends a file to a device that need not be connected; `mode` is the
    // library mode the program passes (1 for plain storage).
    virtual LONG Send(const std::string& localPath, const std::string& name, LONG mode,
                      Progress& progress) = 0;

    // One open file for block I/O.
    virtual LONG OpenRead(size_t index) = 0;
    virtual LONG OpenWrite(const std::string& name, uint32_t size) = 0;
    virtual LONG ReadBlock(std::vector<BYTE>& block, Progress& progress) = 0;
    virtual LONG WriteBlock(const BYTE* data, size_t size, Progress& progress) = 0;
    virtual LONG CloseFile(bool cancelled) = 0;
    virtual LONG FileState() const = 0;
    // The same with the operation's progress: a driver that moves the whole
    // file when it opens or closes it (a phone that hands files over whole)
    // reports it there and stops on cancel. Others open and close at once.
    virtual LONG OpenReadWatched(size_t index, Progress& progress) {
        (void)progress;
        return OpenRead(index);
    }
    virtual LONG CloseFileWatched(bool cancelled, Progress& progress) {
        (void)progress;
        return CloseFile(cancelled);
    }
    // What was said of the last failed operation (the device's own words, or
    // the local side's), or empty.
    virtual std::string FailureReason() const { return {}; }
};
}  // namespace tessaro

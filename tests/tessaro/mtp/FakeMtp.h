#pragma once
// An MTP device in the test's own process behind the driver's libmtp seam:
// storages, objects by ID, and the failures a real responder cannot survive
// (a full store, a refused object, a transfer broken or cut in the middle).
// The test thread sets it up and looks at it; the component's worker uses
// it; one mutex keeps them apart.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tessaro/mtp/Seam.h"

namespace fake {
using namespace tessaro::mtp;

struct Obj {
    uint32_t storage = 0;
    uint32_t parent = kTop;
    std::string name;
    bool folder = false;
    std::string data;
    int64_t modified = 0;
};

class Phone {
  public:
    Phone();

    // Building it.
    uint32_t AddStorage(const std::string& description, uint64_t capacity, uint64_t freeBytes);
    uint32_t AddFolder(uint32_t storage, uint32_t parent, const std::string& name);
    uint32_t AddFile(uint32_t storage, uint32_t parent, const std::string& name,
                     const std::string& data, int64_t modified = 0);

    // Looking at it.
    std::vector<std::string> Names(uint32_t storage, uint32_t parent);
    std::optional<uint32_t> Find(uint32_t storage, uint32_t parent, const std::string& name);
    std::optional<Obj> Get(uint32_t id);
    size_t Count();
    uint64_t FreeBytes(uint32_t storage);

    std::mutex mutex;
    RawDevice raw;
    DeviceInfo info;
    std::vector<StorageInfo> storages;
    std::map<uint32_t, Obj> objects;
    uint32_t next = 100;

    // Behaviour.
    bool present = true;
    bool held = false;  // opening fails, as when another program claims it
    bool partialReads = true;
    bool refuseNonEmptyFolders = false;
    // The next call of this name ("List", "Get", "Send", "CreateFolder",
    // "Rename", "Delete", "ReadPartial", "Storages") fails with this.
    std::map<std::string, Failure> failNext;
    // A transfer breaks (with `breakWith`) once this many bytes moved.
    std::optional<uint64_t> breakAt;
    Failure breakWith;
    // The cable is pulled once this many bytes moved (or asked for, in part).
    std::optional<uint64_t> unplugAt;
    // A responder that takes a send beyond its room and keeps only this
    // many bytes of the object, answering success (as umtprd does).
    std::optional<uint64_t> keepAtMost;
    bool ignoresRoom = false;  // it sends whatever its storage says is free
    int sends = 0;             // sends it was asked for
    // A failed send reports this object as the one it made, whatever it made.
    std::optional<uint32_t> claimMade;
    std::atomic<int> listStallMs{0};  // a listing that takes this long
    // Called (without the mutex) as a listing starts.
    std::function<void()> onList;
    // Called (without the mutex) whenever a transfer moved bytes.
    std::function<void(uint64_t done)> onMoved;

    // What was asked of it.
    std::vector<std::pair<uint32_t, uint32_t>> listed;  // (storage, parent)
    std::vector<uint32_t> deleted;
    int gets = 0;
    int partials = 0;
    int opens = 0;
    std::atomic<int> live{0};  // sessions open now
};

class Session final : public tessaro::mtp::Session {
  public:
    explicit Session(std::shared_ptr<Phone> phone);
    ~Session() override;
    DeviceInfo Info() override;
    bool Present() const override;
    std::optional<std::vector<StorageInfo>> Storages() override;
    std::optional<std::vector<Object>> List(uint32_t storage, uint32_t parent) override;
    bool Get(uint32_t id, const Sink& sink, const Moved& moved) override;
    bool CanReadPartial() override;
    bool ReadPartial(uint32_t id, uint64_t offset, uint32_t length,
                     std::vector<uint8_t>& out) override;
    bool Send(const Source& source, uint64_t size, const std::string& name, uint32_t storage,
              uint32_t parent, const Moved& moved, uint32_t& made) override;
    uint32_t CreateFolder(const std::string& name, uint32_t storage, uint32_t parent) override;
    bool Rename(uint32_t id, const std::string& name) override;
    bool Delete(uint32_t id) override;
    Failure TakeFailure() override;

  private:
    // A failure set for `call`, taken; or a gone device's.
    bool Fails(const std::string& call);
    // Bytes moved: may break the transfer or pull the cable; false then.
    bool Moving(uint64_t done, uint64_t total, const Moved& moved);
    std::shared_ptr<Phone> phone_;
    Failure failure_;
};

class Library final : public tessaro::mtp::Library {
  public:
    std::vector<RawDevice> Detect() override;
    std::unique_ptr<tessaro::mtp::Session> Open(const RawDevice& device) override;
    std::shared_ptr<Phone> Add();
    std::mutex mutex;
    std::vector<std::shared_ptr<Phone>> phones;
};

// Failures as libmtp reports them.
Failure Ptp(uint16_t response, const std::string& words);
Failure Gone();
}  // namespace fake

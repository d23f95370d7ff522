/*
 * Plays MTP phones in memory, so that the driver's calls can run without a cable. A Library opens
 * Sessions on the Phones it holds, and each Session shares ownership of its Phone and works on
 * that phone's objects under the phone's mutex. Most session calls pass through Fails first, which
 * raises a scripted failure or that of a gone device. Whole-file transfers then report every piece
 * to Moving, where cuts, breaks and cancels happen. A failing call leaves its reason in failure_
 * until TakeFailure collects it.
 */
#include "tests/tessaro/mtp/FakeMtp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace fake {
namespace {
// Get moves pieces of this size, so breakAt and unplugAt act at the first piece boundary at or
// past their value: with breakAt 100000, a download of 200000 bytes breaks once 131072 have moved.
constexpr size_t kChunk = 64 * 1024;
}

// The prefix takes 12 of the 95 usable characters, so snprintf cuts words longer than 83.
Failure Ptp(uint16_t response, const std::string& words) {
    char text[96];
    std::snprintf(text, sizeof text, "Error %04x: %s", response, words.c_str());
    return Failure{Fault::Ptp, response, text};
}

Failure Gone() {
    return Failure{Fault::Usb, 0x02FF, "Error 02ff: PTP I/O Error"};
}

// A new phone has no storage, and Send refuses an unknown storage, so a test calls AddStorage
// before it expects a send to work.
Phone::Phone() {
    raw.bus = 1;
    raw.devnum = 4;
    raw.vendorId = 0x18d1;
    raw.productId = 0x4ee1;
    raw.vendor = "Google Inc";
    raw.product = "Nexus/Pixel (MTP)";
    info.friendlyName = "Test Pixel";
    info.manufacturer = "Google";
    info.model = "Pixel 7";
    info.serial = "SER123";
    info.version = "14.0";
    info.android = true;
}

uint32_t Phone::AddStorage(const std::string& description, uint64_t capacity, uint64_t freeBytes) {
    std::lock_guard lock(mutex);
    // The upper half counts storages and the lower stays 1: the first is 0x00010001, the second
    // 0x00020001. IDs stay unique as long as no storage is taken out of the vector.
    const uint32_t id = 0x00010001u + static_cast<uint32_t>(storages.size()) * 0x10000u;
    storages.push_back(StorageInfo{id, description, capacity, freeBytes, false});
    return id;
}

uint32_t Phone::AddFolder(uint32_t storage, uint32_t parent, const std::string& name) {
    std::lock_guard lock(mutex);
    const uint32_t id = next++;
    objects[id] = Obj{storage, parent, name, true, {}, 0};
    return id;
}

// The storage's free bytes stay as they are, so the figure given to AddStorage is the room left
// with this file already there.
uint32_t Phone::AddFile(uint32_t storage, uint32_t parent, const std::string& name,
                        const std::string& data, int64_t modified) {
    std::lock_guard lock(mutex);
    const uint32_t id = next++;
    objects[id] = Obj{storage, parent, name, false, data, modified};
    return id;
}

// Sorted by name because the map runs in ID order, which is the order of creation. Two objects of
// one name appear twice, which lets a test notice duplicates.
std::vector<std::string> Phone::Names(uint32_t storage, uint32_t parent) {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const auto& [id, o] : objects)
        if (o.storage == storage && o.parent == parent) names.push_back(o.name);
    std::sort(names.begin(), names.end());
    return names;
}

// With several objects of that name, the lowest ID wins, since the map is ordered by ID.
std::optional<uint32_t> Phone::Find(uint32_t storage, uint32_t parent, const std::string& name) {
    std::lock_guard lock(mutex);
    for (const auto& [id, o] : objects)
        if (o.storage == storage && o.parent == parent && o.name == name) return id;
    return std::nullopt;
}

// Returns a copy, which stays valid when the worker changes or deletes the object afterwards.
std::optional<Obj> Phone::Get(uint32_t id) {
    std::lock_guard lock(mutex);
    const auto it = objects.find(id);
    if (it == objects.end()) return std::nullopt;
    return it->second;
}

size_t Phone::Count() {
    std::lock_guard lock(mutex);
    return objects.size();
}

uint64_t Phone::FreeBytes(uint32_t storage) {
    std::lock_guard lock(mutex);
    for (const auto& s : storages)
        if (s.id == storage) return s.freeBytes;
    return 0;
}

Session::Session(std::shared_ptr<Phone> phone) : phone_(std::move(phone)) {
    ++phone_->live;
}
Session::~Session() {
    --phone_->live;
}

// A gone device comes before a scripted failure, which then stays in failNext for later. A
// scripted failure is erased as it is taken, so a retry gets through. The mutex is not recursive:
// callers must not hold it here, and lock it themselves only afterwards.
bool Session::Fails(const std::string& call) {
    std::lock_guard lock(phone_->mutex);
    if (!phone_->present) {
        failure_ = Gone();
        return true;
    }
    const auto it = phone_->failNext.find(call);
    if (it == phone_->failNext.end()) return false;
    failure_ = it->second;
    phone_->failNext.erase(it);
    return true;
}

// Runs after each piece, with the mutex free. The order decides which failure is reported: a
// pulled cable, then a scripted break, then the caller's cancel.
bool Session::Moving(uint64_t done, uint64_t total, const Moved& moved) {
    std::function<void(uint64_t)> hook;
    {
        std::lock_guard lock(phone_->mutex);
        // unplugAt stays set, so a phone made present again is cut again by the next transfer that
        // gets this far.
        if (phone_->unplugAt && done >= *phone_->unplugAt) phone_->present = false;
        if (!phone_->present) {
            failure_ = Gone();
            return false;
        }
        if (phone_->breakAt && done >= *phone_->breakAt) {
            failure_ = phone_->breakWith;
            phone_->breakAt.reset();
            return false;
        }
        // Copied under the lock but called after it is released, so the hook may use Phone methods
        // that lock the mutex themselves.
        hook = phone_->onMoved;
    }
    if (hook) hook(done);
    if (!moved(done, total)) {
        failure_ = Failure{Fault::Cancelled, 0, "Cancelled transfer"};
        return false;
    }
    return true;
}

// Answers from the stored record even when the phone is gone, and never sets a failure.
DeviceInfo Session::Info() {
    std::lock_guard lock(phone_->mutex);
    return phone_->info;
}

bool Session::Present() const {
    std::lock_guard lock(phone_->mutex);
    return phone_->present;
}

std::optional<std::vector<StorageInfo>> Session::Storages() {
    if (Fails("Storages")) return std::nullopt;
    std::lock_guard lock(phone_->mutex);
    return phone_->storages;
}

std::optional<std::vector<Object>> Session::List(uint32_t storage, uint32_t parent) {
    // The hook runs before Fails is asked, so it can still pull the phone or script a failure for
    // this very listing.
    if (phone_->onList) phone_->onList();
    // A phone that stops answering holds the listing this long.
    if (const int stall = phone_->listStallMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    // Asked after the stall, so a phone that goes away during the wait fails the listing. Only
    // listings that pass are recorded in listed.
    if (Fails("List")) return std::nullopt;
    std::lock_guard lock(phone_->mutex);
    phone_->listed.emplace_back(storage, parent);
    std::vector<Object> out;
    for (const auto& [id, o] : phone_->objects)
        if (o.storage == storage && o.parent == parent)
            out.push_back(
                Object{id, o.parent, o.storage, o.name, o.data.size(), o.modified, o.folder});
    return out;
}

bool Session::Get(uint32_t id, const Sink& sink, const Moved& moved) {
    if (Fails("Get")) return false;
    std::string data;
    {
        std::lock_guard lock(phone_->mutex);
        ++phone_->gets;
        const auto it = phone_->objects.find(id);
        if (it == phone_->objects.end() || it->second.folder) {
            failure_ = Ptp(0x2009, "Invalid Object Handle");
            return false;
        }
        // The bytes are copied so that sink and moved run without the mutex, and a change to the
        // object midway does not reach this transfer. For an empty file neither is called and the
        // result is true.
        data = it->second.data;
    }
    for (size_t done = 0; done < data.size();) {
        const size_t n = std::min(kChunk, data.size() - done);
        if (!sink(reinterpret_cast<const uint8_t*>(data.data() + done), n)) {
            failure_ = Failure{Fault::General, 0, "Error writing data to handler"};
            return false;
        }
        done += n;
        if (!Moving(done, data.size(), moved)) return false;
    }
    return true;
}

bool Session::CanReadPartial() {
    std::lock_guard lock(phone_->mutex);
    return phone_->partialReads;
}

bool Session::ReadPartial(uint32_t id, uint64_t offset, uint32_t length,
                          std::vector<uint8_t>& out) {
    if (Fails("ReadPartial")) return false;
    std::lock_guard lock(phone_->mutex);
    // Counts what was asked for, not what exists: with unplugAt 1000, reading 600 bytes at offset
    // 500 cuts the cable even if the object holds only 700.
    if (phone_->unplugAt && offset + length >= *phone_->unplugAt) {
        phone_->present = false;
        failure_ = Gone();
        return false;
    }
    ++phone_->partials;
    const auto it = phone_->objects.find(id);
    if (it == phone_->objects.end()) {
        failure_ = Ptp(0x2009, "Invalid Object Handle");
        return false;
    }
    const std::string& data = it->second.data;
    // Clamping the offset first keeps the next subtraction from wrapping. In an object of 1200
    // bytes, 500 bytes at offset 1000 give 200, and offset 5000 gives an empty result and true.
    const size_t from = std::min<size_t>(offset, data.size());
    const size_t n = std::min<size_t>(length, data.size() - from);
    out.assign(data.begin() + static_cast<ptrdiff_t>(from),
               data.begin() + static_cast<ptrdiff_t>(from + n));
    return true;
}

bool Session::Send(const Source& source, uint64_t size, const std::string& name, uint32_t storage,
                   uint32_t parent, const Moved& moved, uint32_t& made) {
    // Stays 0 until an object exists. After that it carries the new ID even when the transfer
    // fails, so the caller can delete the partial object.
    made = 0;
    if (Fails("Send")) {
        std::lock_guard lock(phone_->mutex);
        if (phone_->claimMade) made = *phone_->claimMade;
        return false;
    }
    uint32_t id = 0;
    {
        std::lock_guard lock(phone_->mutex);
        auto s = std::find_if(phone_->storages.begin(), phone_->storages.end(),
                              [storage](const StorageInfo& i) { return i.id == storage; });
        if (s == phone_->storages.end()) {
            failure_ = Ptp(0x2008, "Invalid StorageID");
            return false;
        }
        ++phone_->sends;
        if (s->freeBytes < size && !phone_->ignoresRoom) {
            failure_ = Failure{Fault::StorageFull, 0, "Not enough space on device"};
            return false;
        }
        // The object exists from its announcement on, as on a real device.
        id = phone_->next++;
        phone_->objects[id] = Obj{storage, parent, name, false, {}, 0};
        // The whole announced size is taken at once. With ignoresRoom set the size can exceed what
        // is free, and the min then stops at 0 instead of wrapping.
        s->freeBytes -= std::min(s->freeBytes, size);
    }
    made = id;
    std::vector<uint8_t> buffer(kChunk);
    uint64_t done = 0;
    bool ok = true;
    while (done < size) {
        const ptrdiff_t n =
            source(buffer.data(), static_cast<size_t>(std::min<uint64_t>(kChunk, size - done)));
        // A source that ends before size bytes have come fails the send; it does not make a
        // shorter file.
        if (n <= 0) {
            failure_ = Failure{Fault::General, 0, "Error reading data from handler"};
            ok = false;
            break;
        }
        {
            std::lock_guard lock(phone_->mutex);
            // Looked up anew for each piece, because the object may have been deleted while the
            // mutex was free. Its bytes are then dropped and the send goes on.
            auto it = phone_->objects.find(id);
            if (it != phone_->objects.end()) {
                it->second.data.append(reinterpret_cast<const char*>(buffer.data()),
                                       static_cast<size_t>(n));
                // Only the stored data shrinks; done still counts every byte taken. With
                // keepAtMost 10, a send of 100 bytes succeeds and leaves an object of 10.
                if (phone_->keepAtMost && it->second.data.size() > *phone_->keepAtMost)
                    it->second.data.resize(*phone_->keepAtMost);
            }
        }
        done += static_cast<uint64_t>(n);
        if (!Moving(done, size, moved)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        std::lock_guard lock(phone_->mutex);
        if (phone_->claimMade) made = *phone_->claimMade;
    }
    return ok;
}

// 0 means failure and cannot be mistaken for an object, as IDs start at 100. A name already in use
// is accepted and gives a second object.
uint32_t Session::CreateFolder(const std::string& name, uint32_t storage, uint32_t parent) {
    if (Fails("CreateFolder")) return 0;
    std::lock_guard lock(phone_->mutex);
    const uint32_t id = phone_->next++;
    phone_->objects[id] = Obj{storage, parent, name, true, {}, 0};
    return id;
}

bool Session::Rename(uint32_t id, const std::string& name) {
    if (Fails("Rename")) return false;
    std::lock_guard lock(phone_->mutex);
    const auto it = phone_->objects.find(id);
    if (it == phone_->objects.end()) {
        failure_ = Ptp(0x2009, "Invalid Object Handle");
        return false;
    }
    it->second.name = name;
    return true;
}

bool Session::Delete(uint32_t id) {
    if (Fails("Delete")) return false;
    std::lock_guard lock(phone_->mutex);
    const auto it = phone_->objects.find(id);
    if (it == phone_->objects.end()) {
        failure_ = Ptp(0x2009, "Invalid Object Handle");
        return false;
    }
    // Tested before anything is removed, so a refused deletion leaves the folder and its contents
    // whole.
    const bool holds = std::any_of(phone_->objects.begin(), phone_->objects.end(),
                                   [id](const auto& o) { return o.second.parent == id; });
    if (holds && phone_->refuseNonEmptyFolders) {
        failure_ = Ptp(0x2012, "Partial Deletion");
        return false;
    }
    // A device that deletes a folder deletes what it holds.
    std::vector<uint32_t> doomed{id};
    // The list grows while it is walked, hence the index: push_back may move the elements. Folder
    // 100 holding file 101 and folder 102, which holds 103, gives 100, 101, 102, 103.
    for (size_t i = 0; i < doomed.size(); ++i)
        for (const auto& [child, o] : phone_->objects)
            if (o.parent == doomed[i]) doomed.push_back(child);
    for (uint32_t gone : doomed) {
        auto o = phone_->objects.find(gone);
        for (auto& s : phone_->storages)
            if (s.id == o->second.storage) s.freeBytes += o->second.data.size();
        phone_->objects.erase(o);
        phone_->deleted.push_back(gone);
    }
    return true;
}

// Leaves an empty Failure behind, so a reason is reported once and does not cling to a later call.
Failure Session::TakeFailure() {
    return std::exchange(failure_, Failure{});
}

// Locks the library before the phone, as Open does; the opposite order elsewhere could deadlock.
// Held phones are still listed, gone ones are not.
std::vector<RawDevice> Library::Detect() {
    std::lock_guard lock(mutex);
    std::vector<RawDevice> out;
    for (const auto& phone : phones) {
        std::lock_guard phoneLock(phone->mutex);
        if (phone->present) out.push_back(phone->raw);
    }
    return out;
}

std::unique_ptr<tessaro::mtp::Session> Library::Open(const RawDevice& device) {
    std::lock_guard lock(mutex);
    for (const auto& phone : phones) {
        std::lock_guard phoneLock(phone->mutex);
        if (phone->raw.bus != device.bus || phone->raw.devnum != device.devnum) continue;
        // Counted before the refusal, so opens includes attempts on a held or gone phone.
        ++phone->opens;
        if (!phone->present || phone->held) return nullptr;
        return std::make_unique<Session>(phone);
    }
    return nullptr;
}

std::shared_ptr<Phone> Library::Add() {
    std::lock_guard lock(mutex);
    auto phone = std::make_shared<Phone>();
    // Gives the first phone 4 and the second 5. Open tells phones apart by bus and devnum alone,
    // so these must differ.
    phone->raw.devnum = static_cast<uint8_t>(4 + phones.size());
    phones.push_back(phone);
    return phone;
}
}  // namespace fake

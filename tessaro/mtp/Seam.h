#pragma once
// The few calls the driver makes of libmtp, as plain data and one narrow
// interface, so that tests put an in-process phone behind it and provoke
// what a real responder cannot survive (a full store, a refused object, a
// transfer broken in the middle). Libmtp.cpp is the real one. A session is
// not thread-safe: the component's worker alone uses it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro::mtp {
// The parent of the objects at a storage's top.
constexpr uint32_t kTop = 0;

// A device on the bus as libmtp's table knows it (or probing found it).
struct RawDevice {
    uint32_t bus = 0;
    uint8_t devnum = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string vendor;   // libmtp's table: "Google Inc"
    std::string product;  // "Nexus/Pixel (MTP)"
    uint32_t flags = 0;   // libmtp's quirk flags for it
    // The usbfs node: "/dev/bus/usb/001/004".
    std::string Node() const;
};

struct DeviceInfo {
    std::string friendlyName;
    std::string manufacturer;
    std::string model;
    std::string serial;
    std::string version;
    bool android = false;  // it names the "android.com" extension
};

struct StorageInfo {
    uint32_t id = 0;
    std::string description;
    uint64_t capacity = 0;
    uint64_t freeBytes = 0;
    bool readOnly = false;
};

struct Object {
    uint32_t id = 0;
    uint32_t parent = kTop;
    uint32_t storage = 0;
    std::string name;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since the epoch, 0 when unknown
    bool folder = false;
};

// libmtp's own kinds of failure (LIBMTP_error_number_t).
enum class Fault { None, General, Ptp, Usb, Memory, NoDevice, StorageFull, Connecting, Cancelled };

// What the device and libmtp said of the last failure.
struct Failure {
    Fault kind = Fault::None;
    uint16_t response = 0;  // the PTP response code, when the device gave one
    std::string text;       // libmtp's error stack, joined
};

// Bytes moved so far of `total`; false asks the transfer to stop.
using Moved = std::function<bool(uint64_t done, uint64_t total)>;
// Takes received bytes; false when they cannot be kept (a local write failed).
using Sink = std::function<bool(const uint8_t* data, size_t size)>;
// Fills up to `size` bytes to send; how many, or -1 on a read failure.
using Source = std::function<ptrdiff_t(uint8_t* data, size_t size)>;

class Session {
  public:
    virtual ~Session() = default;
    virtual DeviceInfo Info() = 0;
    // Whether the device is still on the bus (a pulled cable says no).
    virtual bool Present() const = 0;
    virtual std::optional<std::vector<StorageInfo>> Storages() = 0;
    // The objects of one folder (kTop: the storage's top), nothing deeper.
    virtual std::optional<std::vector<Object>> List(uint32_t storage, uint32_t parent) = 0;
    virtual bool Get(uint32_t id, const Sink& sink, const Moved& moved) = 0;
    virtual bool CanReadPartial() = 0;
    virtual bool ReadPartial(uint32_t id, uint64_t offset, uint32_t length,
                             std::vector<uint8_t>& out) = 0;
    // Sends `size` bytes as a new object; `made` is the object the device
    // created for it (0 when it created none), also when the send failed.
    virtual bool Send(const Source& source, uint64_t size, const std::string& name,
                      uint32_t storage, uint32_t parent, const Moved& moved, uint32_t& made) = 0;
    // The new folder's object, or 0.
    virtual uint32_t CreateFolder(const std::string& name, uint32_t storage, uint32_t parent) = 0;
    virtual bool Rename(uint32_t id, const std::string& name) = 0;
    virtual bool Delete(uint32_t id) = 0;
    // What was said of the failures since the last call; clears it.
    virtual Failure TakeFailure() = 0;
};

class Library {
  public:
    virtual ~Library() = default;
    virtual std::vector<RawDevice> Detect() = 0;
    // Null when the device cannot be opened (held by another program, gone).
    virtual std::unique_ptr<Session> Open(const RawDevice& device) = 0;
};

// libmtp itself.
std::shared_ptr<Library> SystemLibrary();
}  // namespace tessaro::mtp

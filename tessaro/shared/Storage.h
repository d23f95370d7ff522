#pragma once
// The narrow seam a driver writes: the few things its device's storage can
// do, each answering an Outcome, with what the device said of the last
// failure in Reason(). Levels, the item cursor, names and "already exists",
// the open file and its blocks, staging, the local destination, progress,
// cancel and the result codes are written once, in StorageDevice, above
// every driver. A driver carries traffic; it decides no result code.
//
// Threads: every call comes from the component's one worker thread, except
// Present(), which an accessor may call at any time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Types.h"
#include "tessaro/Progress.h"

namespace tessaro::kit {
// What became of a call. The core turns it into the operation's result code
// (a full device is 28 on every driver, a gone one 24 during a transfer and
// 21 otherwise, a local write that failed 34, and so on).
enum class Outcome {
    Ok,
    Full,       // the device has no room for it
    Exists,     // the name is taken on the device
    NotFound,   // the object is not (or no longer) there
    NotEmpty,   // a folder that still holds something was not removed
    Refused,    // the device said no (read-only, denied, busy, a bad name)
    Gone,       // the device went away (pulled, switched off, out of range)
    Cancelled,  // the Progress asked to stop, and the call stopped
    Local,      // the local side failed (Sink::Write or Source::Read said so)
    Failed,     // anything else; Reason() says what
};

// A storage of the device (a card, the internal memory). Several storages
// are a level of their own above their tops; one storage is the root.
struct Space {
    uint32_t id = 0;
    std::string name;  // "Internal storage"; empty: the core names it
    uint64_t capacity = 0;
    uint64_t freeBytes = 0;  // what a new file may take
    uint64_t usedBytes = 0;  // what is taken; left 0, capacity less free
    bool readOnly = false;
};

// A folder of a storage: its names from the storage's top, and the handle
// the device knows it by. A driver uses whichever it needs (a path-based
// device the names, an MTP-like one the handle).
struct Place {
    uint32_t storage = 0;
    uint64_t handle = 0;  // 0: the storage's top
    std::vector<std::string> path;
};

// What a listing holds of one object.
struct Entry {
    std::string name;  // the raw bytes the device holds
    bool folder = false;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since the epoch; 0 when unknown
    bool writable = true;
    // Neither a regular file nor a folder (a symbolic link, a device node):
    // listed as a file, never opened or entered.
    bool special = false;
    uint64_t handle = 0;  // the driver's own handle for it (an object ID), or 0
};

// Where the bytes of a get go: a local regular file the core opened (the
// destination's temporary file, or a staging file). A driver writes with
// Write, or straight into fd() and reports a failure with Failed; after a
// local failure it answers Outcome::Local.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual int fd() const = 0;
    // All of `size` bytes; false when the local write failed.
    virtual bool Write(const void* data, size_t size) = 0;
    virtual void Failed(int err) = 0;
};

// Where the bytes of a put come from: a local regular file the core opened,
// at its start, of size(). A driver that hands a path to another program
// (obexd) uses path(), which may be empty: it then stages a copy itself.
class Source {
  public:
    virtual ~Source() = default;
    virtual int fd() const = 0;
    virtual uint64_t size() const = 0;
    virtual const std::string& path() const = 0;
    // Up to `size` bytes; how many (0 at the end), or -1 when the local read failed.
    virtual ptrdiff_t Read(void* data, size_t size) = 0;
    virtual void Failed(int err) = 0;
};

// What a driver's device cannot do, declared by the driver: the core answers
// for it, and the conformance suite skips the behaviour by name, saying why.
enum class Ability {
    ReadPart,     // read part of a file without getting it whole
    MakeFolder,   // make a folder
    Rename,       // rename in place
    Remove,       // remove an object
    FreeSpace,    // tell its free space truthfully
    Unplug,       // be taken away in the middle of a call (a test can do it)
    LocalLimits,  // write into a local folder the test makes full
};
struct Lack {
    Ability ability;
    std::string_view reason;  // why, for the tester: "OBEX has no partial read"
};

class Storage {
  public:
    virtual ~Storage() = default;

    // Opens the session with the device (asks it, holds it); Close lets it
    // go, and may fail (a removable drive that could not be flushed).
    virtual Outcome Open(Progress& progress) = 0;
    virtual Outcome Close() = 0;
    // Whether the device is still there; cheap, from any thread.
    virtual bool Present() const = 0;

    // Its storages with their sizes, read now.
    virtual Outcome Spaces(std::vector<Space>& out) = 0;
    // The objects of one folder, nothing deeper, in any order. A listing that
    // cannot be had whole fails: a shorter list is never an answer. A long
    // listing looks at progress.Cancelled() as it goes.
    virtual Outcome List(const Place& folder, std::vector<Entry>& out, Progress& progress) = 0;

    // The whole of a file into `sink`. A driver calls progress.Moved(bytes)
    // for every block it moves (the core turns that into the percentage,
    // paces a slow link and notices a device gone) and stops with Cancelled
    // when it answers false.
    virtual Outcome Get(const Place& folder, const Entry& file, Sink& sink, Progress& progress) = 0;
    // `length` bytes (fewer at the end) from `offset`; only where the device
    // can (no Lack ReadPart).
    virtual Outcome ReadPart(const Place& folder, const Entry& file, uint64_t offset,
                             uint32_t length, std::vector<uint8_t>& out) {
        (void)folder, (void)file, (void)offset, (void)length, (void)out;
        return Outcome::Refused;
    }
    // A new file `name` in `folder`, all of `source`, with progress as Get.
    // The name is free (the core checked). What a failed put leaves, the
    // core finds in the next listing and removes.
    virtual Outcome Put(const Place& folder, const std::string& name, Source& source,
                        Progress& progress) = 0;

    virtual Outcome MakeFolder(const Place& parent, const std::string& name) = 0;
    virtual Outcome Rename(const Place& folder, const Entry& entry, const std::string& name) = 0;
    // A file, or a folder; a folder that still holds something may answer
    // NotEmpty, and the core removes what it holds first.
    virtual Outcome Remove(const Place& folder, const Entry& entry, Progress& progress) = 0;

    // What the device (or its library) said of the last failure, for the
    // tester: one line, empty when it said nothing.
    virtual std::string Reason() const = 0;
    // The result code the device's protocol gives the last failure, where it
    // has codes of its own (OBEX's responses are result codes: "Forbidden"
    // is 4355); 0 lets the core decide from the Outcome.
    virtual LONG Response() const { return 0; }

    // Where a file sent to the device lands (its inbox): a folder of the open
    // session. The default is the top of its first storage.
    virtual Outcome Inbox(Place& where) {
        std::vector<Space> spaces;
        if (const Outcome o = Spaces(spaces); o != Outcome::Ok) return o;
        if (spaces.empty()) return Outcome::NotFound;
        where = Place{spaces.front().id, 0, {}};
        return Outcome::Ok;
    }

    // What it cannot do (see Ability).
    virtual std::span<const Lack> Lacks() const { return {}; }
    // A device that makes a new folder its current one (an OBEX server).
    virtual bool EntersNewFolder() const { return false; }
    // The bytes a block read asks for at once: large where every request
    // costs a round trip.
    virtual uint32_t BlockSize() const { return 64 * 1024; }
};

// The reason a driver declared for lacking `ability`, or empty.
std::string_view LackOf(const Storage& storage, Ability ability);
}  // namespace tessaro::kit

/*
 * Presents an MTP device as folders to walk and files to copy, change or read in blocks, over a
 * Session from the library. Connect fills storages_; levels_ then holds the path walked, and List
 * turns its last level into objects_ and items_, which run in the same order and are what a
 * caller's index refers to. Changes go to the device first and the level is then listed again, so
 * old indexes no longer hold. Failures pass through Failed, which may call Lose and drop the
 * session, so code that goes on afterwards checks connected_ or session_ first.
 */
#include "tessaro/mtp/MtpDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "tessaro/Codes.h"
#include "tessaro/OleDate.h"
#include "tessaro/mtp/Category.h"
#include "tessaro/mtp/Errors.h"
#include "tessaro/mtp/Holder.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro::mtp {
namespace {
// Blocks of a block read: large, since every block costs the program a
// wait of its own.
constexpr uint32_t kReadBlock = 256 * 1024;
// Where a phone keeps what it is sent, at the top of its first storage.
constexpr const char* kInbox = "Download";
// A device that nests folders deeper than this is not followed further.
constexpr int kDeepest = 128;

// Used where a caller passes no progress, in OpenRead and CloseFile. It never reports a
// cancellation.
class Quiet : public Progress {
  public:
    void SetPhase(LONG) override {}
    void SetPercent(double) override {}
    bool Cancelled() const override { return false; }
    bool Pause(int) override { return true; }
};

// Turns libmtp's running totals into a percentage and into steps for Moved: calls with 100 and
// then 250 bytes done give steps of 100 and 150. A total that falls back counts as a step of 0
// instead of wrapping round. The progress is held by reference and must outlive the result.
Moved MovedBy(Progress& progress) {
    return [&progress, last = uint64_t{0}](uint64_t done, uint64_t total) mutable {
        // An empty file has a total of 0, which would otherwise divide by zero; it counts as
        // complete.
        progress.SetPercent(total ? 100.0 * static_cast<double>(done) / static_cast<double>(total)
                                  : 100.0);
        const uint64_t step = done > last ? done - last : 0;
        last = done;
        return progress.Moved(step);
    };
}

// An unnamed private file for staging: nobody else can open it, and it goes
// when closed.
fs::UniqueFd PrivateFile() {
    std::string dir = "/tmp";
    // The first variable that is set and not empty wins, and /tmp serves when neither is.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* d = std::getenv(name); d && *d) {
            dir = d;
            break;
        }
    // O_TMPFILE makes a file that never has a name, but not every file system supports it. The
    // fallback below makes a named one and unlinks it at once.
    fs::UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid()) return fd;
    std::string pattern = dir + "/tessaro-mtp-XXXXXX";
    fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    // The data stays reachable through the descriptor until that is closed; only the name goes.
    if (fd.valid()) ::unlink(pattern.c_str());
    return fd;
}

// May return fewer bytes than asked for; 0 is the end of the file and a negative value an error. A
// read interrupted by a signal is repeated, so that it does not pass for a failed source.
ptrdiff_t ReadSome(int fd, uint8_t* data, size_t size) {
    ssize_t n;
    do n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

struct SplitPath {
    std::string folder;
    std::string name;
};
// "a.txt" gives "." and "a.txt", "/a.txt" gives "/" and "a.txt", and "/x/a.txt" gives "/x" and
// "a.txt". A path ending in a slash gives an empty name, which the caller has to check.
SplitPath Split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Ignores case, so "download" matches "Download". The sizes are compared first because std::equal
// would otherwise read past the shorter text, and the casts are needed because tolower is
// undefined for negative values.
bool SameName(const std::string& a, const char* b) {
    const std::string_view bv(b);
    return a.size() == bv.size() && std::equal(a.begin(), a.end(), bv.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

Identity IdentityOf(const RawDevice& raw, const DeviceInfo* info) {
    Identity id;
    id.connection = connection::kUsbMtp;
    id.services = services::kFileTransfer;
    id.model = raw.productId;
    // What the device says of itself goes before the table's entry, each field on its own: a
    // device that gives a model but no manufacturer keeps the table's vendor.
    const std::string maker = info && !info->manufacturer.empty() ? info->manufacturer : raw.vendor;
    const std::string product = info && !info->model.empty() ? info->model : raw.product;
    if (info && !info->friendlyName.empty())
        id.name = info->friendlyName;
    else if (!maker.empty() || !product.empty())
        id.name = maker.empty() ? product : product.empty() ? maker : maker + " " + product;
    else {
        char name[32];
        // Reached only when there is no name from either side: vendor 0x1234 with product 0x00ab
        // becomes "MTP device 1234:00ab".
        std::snprintf(name, sizeof name, "MTP device %04x:%04x", raw.vendorId, raw.productId);
        id.name = name;
    }
    id.manufacturer = maker;
    if (info) {
        id.serial = info->serial;
        id.firmware = info->version;
    }
    // The table's names and the device's own both tell what it is; libmtp's
    // table marks Android devices even when they cannot be asked.
    const bool android = (info && info->android) || (raw.flags & kAndroidQuirks) == kAndroidQuirks;
    // Both sets of names go in, even where they repeat each other, so a word found in only one of
    // them still counts.
    id.category = CategoryOf(android, maker + " " + raw.vendor, product + " " + raw.product);
    return id;
}

// Looks for the holder at the time of the call, so it is asked right after an open has failed.
// When none is found, the advice covers both a locked phone and a program that could not be seen.
std::string HeldReason(const RawDevice& raw, const std::filesystem::path& proc) {
    const auto holder = FindHolder(raw.Node(), proc);
    if (!holder)
        return "cannot be opened (" + raw.Node() +
               "): unlock it and choose \"File transfer\", or close any program that uses it";
    return "held by " + holder->name + " (pid " + std::to_string(holder->pid) +
           "); to release it, " + ReleaseAdvice(*holder);
}

// The one file open for block access. A read comes straight from the device or from the staged
// copy; a write collects in the staged file until it is closed. done counts the bytes handed over
// so far, and atEnd is set once done reaches size.
struct MtpDevice::OpenFile {
    bool writing = false;
    bool partial = false;  // read straight from the device, block by block
    uint32_t id = 0;
    fs::UniqueFd staged;
    std::string name;
    uint32_t storage = 0;
    uint32_t parent = kTop;
    // The folder's objects when the write was opened. Upload compares against them before it
    // removes the remains of a broken send.
    std::vector<Object> before;
    // For a read, the listed size or the length of the staged copy; for a write, the size promised
    // at opening, which the blocks must add up to exactly.
    uint64_t size = 0;
    uint64_t done = 0;
    bool atEnd = false;
};

MtpDevice::MtpDevice(std::shared_ptr<Library> library, RawDevice raw, Identity identity,
                     std::filesystem::path listFile)
    : library_(std::move(library)),
      raw_(std::move(raw)),
      identity_(std::move(identity)),
      listFile_(std::move(listFile)) {}

MtpDevice::~MtpDevice() = default;

// connected_ alone can still be true after the cable is pulled, since only a failing operation
// resets it, so the device's node is looked up as well.
bool MtpDevice::IsConnected() const {
    return connected_ && session_ && session_->Present();
}

// Keeps the text as the latest reason and appends a line to the device-list file, under the
// device's name. An empty text clears the reason without writing a line.
void MtpDevice::Note(const std::string& text) const {
    reason_ = text;
    if (text.empty() || listFile_.empty()) return;
    std::ofstream(listFile_, std::ios::app) << identity_.name << ": " << text << "\n";
}

// Drops all that depends on the session, the open file with its staged data included. levels_ is
// empty afterwards, so levels_.back() may be used only while connected_ is true. items_ gets a new
// vector, so whoever holds the old pointer keeps an unchanged list.
void MtpDevice::Lose() {
    connected_ = false;
    open_.reset();
    session_.reset();
    storages_.clear();
    levels_.clear();
    objects_.clear();
    items_ = std::make_shared<const std::vector<Item>>();
}

// Turns the session's last failure into a result code. A vanished device gives `gone` and ends the
// connection; a cancellation gives kTransferFailed without a note; the rest goes through ResultOf.
// So response 0x200C gives 28 whatever the operation, while 0x200F gives `refused`. Call it before
// another session call, which would clear the errors.
LONG MtpDevice::Failed(LONG refused, LONG gone, bool cancelled) {
    if (!session_) return gone;
    const Failure failure = session_->TakeFailure();
    if (!session_->Present()) {
        Note("the device went away (" + raw_.Node() + ")");
        Lose();
        return gone;
    }
    if (cancelled) return result::kTransferFailed;
    Note(failure.text);
    return ResultOf(failure, refused);
}

LONG MtpDevice::DetectServices(Progress& progress) {
    progress.SetPercent(100);
    return result::kOk;
}

LONG MtpDevice::RecreateDatabase(Progress&) {
    return result::kOk;
}

LONG MtpDevice::Connect(LONG, Progress& progress) {
    progress.SetPhase(phase::kConnect);
    // A connection that still works is kept, along with the folder the caller is in.
    if (connected_ && IsConnected()) return result::kOk;
    // A stale session has to be closed before the device is opened again, because MTP lets only
    // one holder have it.
    Lose();
    session_ = library_->Open(raw_);
    if (!session_) {
        Note(HeldReason(raw_));
        return result::kConnectionFailed;
    }
    progress.SetPercent(50);
    progress.SetPhase(phase::kHandshake);
    auto storages = session_->Storages();
    if (!storages) {
        // Called for its note in the device list; the code is the same either way. Lose then
        // follows even when the device is still there, since a session without storages is of no
        // use.
        Failed(result::kConnectionFailed, result::kConnectionFailed);
        Lose();
        return result::kConnectionFailed;
    }
    storages_ = std::move(*storages);
    // Set before List, which refuses to work while this is false.
    connected_ = true;
    // A locked Android phone shows no storage until it is unlocked and set
    // to file transfer.
    if (storages_.empty())
        Note("shows no storage: unlock it and choose \"File transfer\" on the phone");
    // Root looks at the number of storages, so storages_ must be filled by now.
    levels_ = {Root()};
    const LONG listed = List();
    progress.SetPercent(100);
    return listed;
}

LONG MtpDevice::Disconnect(Progress& progress) {
    progress.SetPhase(phase::kDisconnect);
    Lose();
    progress.SetPercent(100);
    return result::kOk;
}

// Unnamed storages are numbered from 1, so index 0 without a description is "Storage 1". The index
// must lie within storages_.
std::string MtpDevice::StorageName(size_t index) const {
    const std::string& d = storages_[index].description;
    return d.empty() ? "Storage " + std::to_string(index + 1) : d;
}

std::vector<Memory> MtpDevice::Memories() const {
    if (!connected_) return {};
    std::vector<Memory> out;
    for (size_t i = 0; i < storages_.size(); ++i) {
        const StorageInfo& s = storages_[i];
        // A device may report more free space than capacity, and the unsigned difference would
        // then wrap to a huge number. Sizes go out in units of 1024 bytes: a capacity of 10240
        // with 4096 free gives 6 used and 4 free.
        const uint64_t used = s.capacity > s.freeBytes ? s.capacity - s.freeBytes : 0;
        out.push_back(Memory{StorageName(i), used / 1024, s.freeBytes / 1024});
    }
    return out;
}

// With several storages the top level lists them as folders; with exactly one it is that storage's
// own top, so the user skips a step. With none the level stays at its defaults and List shows it
// empty.
MtpDevice::Level MtpDevice::Root() const {
    Level root;
    root.storages = storages_.size() > 1;
    if (storages_.size() == 1) root.storage = storages_[0].id;
    return root;
}

// The pointer goes into storages_ and is stale after ReadStorages. List relies on this to work out
// the storage's index by subtraction.
const StorageInfo* MtpDevice::StorageOf(uint32_t id) const {
    for (const StorageInfo& s : storages_)
        if (s.id == id) return &s;
    return nullptr;
}

// Needs an open session. If the device does not answer, the old figures stay, and the failure is
// taken off so that it cannot be mistaken for a later operation's.
void MtpDevice::ReadStorages() {
    if (auto storages = session_->Storages())
        storages_ = std::move(*storages);
    else
        session_->TakeFailure();
}

// Builds the new listing aside and puts it in place only at the end, so a failure leaves the old
// one standing unless the device is gone.
LONG MtpDevice::List() {
    if (!connected_ || levels_.empty()) {
        objects_.clear();
        items_ = std::make_shared<const std::vector<Item>>();
        return result::kConnectionFailed;
    }
    const Level& level = levels_.back();
    std::vector<Object> objects;
    if (level.storages) {
        // These entries keep the order of storages_ and are not sorted, because StorageName(i)
        // below uses the same index.
        for (const StorageInfo& s : storages_) {
            Object o;
            o.storage = s.id;
            o.folder = true;
            objects.push_back(o);
        }
    } else if (!storages_.empty()) {
        auto listed = session_->List(level.storage, level.parent);
        if (!listed) return Failed(result::kFailed, result::kConnectionFailed);
        objects = std::move(*listed);
        // Folders come first, then names by byte value, so "B" stands before "a". Entries with
        // equal names keep the device's order.
        std::stable_sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) {
            if (a.folder != b.folder) return a.folder;
            return a.name < b.name;
        });
    }
    std::string path;
    // Level 0 is the root and has no name. Below it, levels "DCIM" and "Camera" give
    // "/DCIM/Camera", to which each item's name is added.
    for (size_t i = 1; i < levels_.size(); ++i) path += "/" + levels_[i].name;
    std::vector<Item> items;
    for (size_t i = 0; i < objects.size(); ++i) {
        const Object& o = objects[i];
        const StorageInfo* storage = StorageOf(o.storage);
        Item item;
        item.rawName = level.storages ? StorageName(i) : o.name;
        item.displayName = fs::DisplayName(item.rawName);
        item.type = o.folder ? item::kFolder : item::kFile;
        item.size = o.folder ? 0 : o.size;
        // An object whose storage is not in the list counts as writable; the device still decides
        // when a change is tried.
        item.writable = storage == nullptr || !storage->readOnly;
        item.modified = o.modified > 0 ? OleDateFromUnix(static_cast<time_t>(o.modified)) : 0;
        item.memoryType =
            storage ? StorageName(static_cast<size_t>(storage - storages_.data())) : std::string();
        item.path = path + "/" + item.rawName;
        items.push_back(std::move(item));
    }
    objects_ = std::move(objects);
    // A new vector instead of a change in place, so that a list already handed out stays as it
    // was.
    items_ = std::make_shared<const std::vector<Item>>(std::move(items));
    return result::kOk;
}

LONG MtpDevice::GoToRoot() {
    if (!connected_) return result::kConnectionFailed;
    levels_ = {Root()};
    return List();
}

LONG MtpDevice::GoDown(size_t index) {
    if (!connected_) return result::kConnectionFailed;
    if (index >= objects_.size() || !objects_[index].folder) return result::kInvalidValue;
    // A copy, because List replaces objects_.
    const Object target = objects_[index];
    Level level;
    level.storage = target.storage;
    // An entry in the list of storages carries no object id of its own, so going into it starts at
    // the top of that storage.
    level.parent = levels_.back().storages ? kTop : target.id;
    level.name = (*items_)[index].rawName;
    levels_.push_back(level);
    const LONG listed = List();
    // The level that could not be read is taken off again, so that the path matches the listing
    // shown. If the device was lost, Lose has already emptied levels_, and pop_back on it would be
    // undefined.
    if (listed != result::kOk && connected_) {
        levels_.pop_back();
        List();
    }
    return listed;
}

LONG MtpDevice::GoUp() {
    if (!connected_) return result::kConnectionFailed;
    // The root level always stays in place while connected, since the other methods use
    // levels_.back() without asking.
    if (levels_.size() <= 1) return result::kFailed;
    levels_.pop_back();
    return List();
}

LONG MtpDevice::Refresh() {
    if (!connected_) return result::kConnectionFailed;
    // Read before List, which takes storage names and the read-only state from storages_.
    ReadStorages();
    return List();
}

// Compares exactly, case included, and only with the last listing; the device is not asked.
bool MtpDevice::Exists(const std::string& name) const {
    return std::any_of(items_->begin(), items_->end(),
                       [&name](const Item& i) { return i.rawName == name; });
}

// Null for an index out of range and for folders, which the entries in the list of storages also
// are. The pointer is good only until the next List or Lose.
const Object* MtpDevice::FileAt(size_t index) const {
    if (index >= objects_.size() || objects_[index].folder) return nullptr;
    return &objects_[index];
}

LONG MtpDevice::CreateFolder(const std::string& name) {
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return result::kBadFolderName;
    const Level& level = levels_.back();
    // The list of storages is not a folder of the device.
    if (level.storages || storages_.empty()) return result::kFailed;
    if (Exists(name)) return result::kAlreadyExists;
    // An object id of 0 is the session's sign of failure.
    if (session_->CreateFolder(name, level.storage, level.parent) == 0)
        return Failed(result::kBadFolderName, result::kConnectionFailed);
    ReadStorages();
    return List();
}

LONG MtpDevice::Rename(size_t index, const std::string& name) {
    if (!connected_) return result::kConnectionFailed;
    if (index >= objects_.size() || levels_.back().storages || !fs::IsPlainName(name))
        return result::kInvalidValue;
    const Object object = objects_[index];
    // Comes before Exists, which would find the object itself and report its own name as taken.
    if (name == object.name) return result::kOk;
    if (Exists(name)) return result::kAlreadyExists;
    if (!session_->Rename(object.id, name))
        return Failed(result::kInvalidValue, result::kConnectionFailed);
    // The new name may sort elsewhere, so the object can have another index after this.
    return List();
}

// Asks the device to delete the object whole, and only if a folder is refused goes through its
// contents. For a folder with two files that is a refused delete, the two files, then the folder
// again. A cancellation or failure on the way stops it, and what was deleted before stays deleted.
// `object` may lie in objects_, which Lose clears, so it must not be used once Failed has run.
LONG MtpDevice::Remove(const Object& object, Progress& progress, int depth) {
    if (progress.Cancelled()) return result::kTransferFailed;
    if (session_->Delete(object.id)) return result::kOk;
    if (!object.folder || depth >= kDeepest)
        return Failed(result::kDeleteFailed, result::kTransferFailed);
    // Some devices refuse a folder that still holds something: what it
    // holds goes first, then the folder again.
    const Failure first = session_->TakeFailure();
    if (!session_->Present()) return Failed(result::kDeleteFailed, result::kTransferFailed);
    auto children = session_->List(object.storage, object.id);
    if (!children) return Failed(result::kDeleteFailed, result::kTransferFailed);
    // An empty folder was not refused for its contents, so trying again would not help and the
    // first answer is the one reported.
    if (children->empty()) {
        Note(first.text);
        return ResultOf(first, result::kDeleteFailed);
    }
    for (const Object& child : *children)
        if (const LONG removed = Remove(child, progress, depth + 1); removed != result::kOk)
            return removed;
    if (!session_->Delete(object.id)) return Failed(result::kDeleteFailed, result::kTransferFailed);
    return result::kOk;
}

LONG MtpDevice::Delete(size_t index, Progress& progress) {
    if (!connected_) return result::kConnectionFailed;
    if (index >= objects_.size()) return result::kInvalidValue;
    if (levels_.back().storages) return result::kDeleteFailed;
    progress.SetPhase(phase::kDeleteData);
    const LONG removed = Remove(objects_[index], progress, 0);
    // Without a connection there is nothing left to list again.
    if (!connected_) return removed;
    // Done after a failure too, since part of a folder may already be gone.
    ReadStorages();
    const LONG listed = List();
    progress.SetPercent(100);
    // The failed deletion counts for more than a listing that then succeeded.
    return removed != result::kOk ? removed : listed;
}

// Sends from the descriptor's current position, so a staged file must be rewound first. The caller
// lists the folder again afterwards. `before` must hold the target folder's objects from before
// the send.
LONG MtpDevice::Upload(int fd, uint64_t size, const std::string& name, uint32_t storage,
                       uint32_t parent, const std::vector<Object>& before, Progress& progress) {
    progress.SetPhase(phase::kSendData);
    bool readFailed = false;
    const Source source = [fd, &readFailed](uint8_t* data, size_t want) -> ptrdiff_t {
        const ptrdiff_t n = ReadSome(fd, data, want);
        // Remembered apart, because libmtp reports only that the transfer broke, not that the
        // local file was the cause.
        if (n < 0) readFailed = true;
        return n;
    };
    uint32_t made = 0;
    if (session_->Send(source, size, name, storage, parent, MovedBy(progress), made)) {
        progress.SetPercent(100);
        return result::kOk;
    }
    // Must run before the cleanup below, since deleting clears the errors that explain the broken
    // send.
    const LONG code =
        Failed(result::kTransferFailed, result::kTransferFailed, progress.Cancelled());
    if (!session_) return code;  // gone: what it kept cannot be removed
    // What the device made of a broken send goes; an object that was there
    // before is never touched, whatever the device answered.
    const bool ours = made != 0 && std::none_of(before.begin(), before.end(),
                                                [made](const Object& o) { return o.id == made; });
    // With 57 in `made`, the object is deleted only if 57 was not in `before`. If that delete
    // fails too, its error is thrown away so that the reason for the send stays the one noted.
    if (ours && !session_->Delete(made)) session_->TakeFailure();
    // A source that could not be read outranks the device's code, which would blame the transfer.
    return readFailed ? result::kOpenSourceFailed : code;
}

LONG MtpDevice::CopyIn(const std::string& localPath, const std::string& name, Progress& progress) {
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    const Level level = levels_.back();
    if (level.storages || storages_.empty()) return result::kCreateDestinationFailed;
    fs::UniqueFd source(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return result::kOpenSourceFailed;
    if (Exists(name)) return result::kAlreadyExists;
    // A copy, because Upload holds it by reference and a failure in there can reach Lose, which
    // clears objects_.
    const std::vector<Object> before = objects_;
    const LONG sent = Upload(source.get(), static_cast<uint64_t>(st.st_size), name, level.storage,
                             level.parent, before, progress);
    if (!connected_) return sent;
    ReadStorages();
    const LONG listed = List();
    return sent != result::kOk ? sent : listed;
}

LONG MtpDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    if (!connected_) return result::kConnectionFailed;
    const Object* object = FileAt(index);
    if (object == nullptr) return result::kOpenSourceFailed;
    // Only the id is needed from here on, so nothing depends on the pointer into objects_ during
    // the transfer.
    const uint32_t id = object->id;
    progress.SetPhase(phase::kReceiveData);
    const SplitPath local = Split(localPath);
    fs::UniqueFd folder(::open(local.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || !fs::IsPlainName(local.name)) return result::kCreateDestinationFailed;
    // The data goes into a temporary file in the target's own folder and gets its name from
    // Commit, which runs only after the whole file has arrived.
    fs::TempFile target(folder.get());
    if (!target.valid())
        return fs::WriteFailure(target.error()) == result::kMemoryFull
                   ? result::kMemoryFull
                   : result::kCreateDestinationFailed;
    int writeError = 0;
    const Sink sink = [&target, &writeError](const uint8_t* data, size_t size) {
        // A failed local write makes the sink return false, which breaks off the transfer. The
        // stored error then decides the result, as a full disk here is not a fault of the device.
        writeError = fs::WriteAll(target.fd(), data, size);
        return writeError == 0;
    };
    if (!session_->Get(id, sink, MovedBy(progress))) {
        // Runs even when the local write was to blame: it takes the errors off the session and
        // notices a lost device.
        const LONG code =
            Failed(result::kTransferFailed, result::kTransferFailed, progress.Cancelled());
        return writeError != 0 ? fs::WriteFailure(writeError) : code;
    }
    progress.SetPercent(100);
    return target.Commit(local.name, true);
}

LONG MtpDevice::Send(const std::string& localPath, const std::string& name, LONG,
                     Progress& progress) {
    progress.SetPhase(phase::kSendName);
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    // The source is checked before a session is opened, so a wrong path does not disturb the
    // phone.
    fs::UniqueFd source(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return result::kOpenSourceFailed;
    // No connection is needed: without one, a session is opened for the send.
    const bool borrowed = !connected_;
    if (borrowed) {
        // session_ is now set while connected_ stays false. Code used from here on must go by
        // session_, as Upload does; List would refuse.
        session_ = library_->Open(raw_);
        if (!session_) {
            Note(HeldReason(raw_));
            return result::kConnectionFailed;
        }
    }
    LONG code = result::kOk;
    // Kept in a local, since a borrowed session must not fill the state that belongs to a
    // connection.
    const auto storages = session_->Storages();
    if (!storages || storages->empty()) {
        if (!storages)
            code = Failed(result::kConnectionFailed, result::kConnectionFailed);
        else {
            Note("shows no storage: unlock it and choose \"File transfer\" on the phone");
            code = result::kConnectionFailed;
        }
    } else {
        // Into the first storage's download folder, else its top.
        const uint32_t storage = storages->front().id;
        uint32_t parent = kTop;
        std::optional<std::vector<Object>> top = session_->List(storage, kTop);
        // Starts as the top's listing and is replaced if the inbox is found, so the name check and
        // Upload both see the folder that is really written to.
        std::optional<std::vector<Object>> there = top;
        if (top)
            for (const Object& o : *top)
                if (o.folder && SameName(o.name, kInbox)) {
                    parent = o.id;
                    // If this listing fails, nothing is sent: without it, neither a name clash nor
                    // the remains of a broken send could be told from existing files.
                    there = session_->List(storage, parent);
                    break;
                }
        if (!there) {
            code = Failed(result::kTransferFailed, result::kTransferFailed);
        } else if (std::any_of(there->begin(), there->end(),
                               [&name](const Object& o) { return o.name == name; })) {
            code = result::kAlreadyExists;
        } else {
            code = Upload(source.get(), static_cast<uint64_t>(st.st_size), name, storage, parent,
                          *there, progress);
        }
    }
    if (borrowed) {
        // Closed at once so that other programs can have the device again. Harmless if a failure
        // has already dropped the session.
        session_.reset();
    } else if (connected_) {
        // The folder on show may be the one just sent to. The outcome of the send is returned,
        // whatever this listing gives.
        ReadStorages();
        List();
    }
    return code;
}

LONG MtpDevice::OpenRead(size_t index) {
    Quiet quiet;
    return OpenReadWatched(index, quiet);
}

// Without partial reads the whole file comes over here, so this is where a
// block read shows its progress and can be cancelled.
LONG MtpDevice::OpenReadWatched(size_t index, Progress& progress) {
    // Only one file can be open at a time, for reading or writing.
    if (open_) return result::kCloseFileFirst;
    if (!connected_) return result::kConnectionFailed;
    const Object* object = FileAt(index);
    if (object == nullptr) return result::kOpenSourceFailed;
    auto file = std::make_unique<OpenFile>();
    file->id = object->id;
    file->name = object->name;
    file->size = object->size;
    // Decides where ReadBlock gets its data: piece by piece from the device, or from a local copy
    // fetched in full below.
    file->partial = session_->CanReadPartial();
    if (!file->partial) {
        // The whole file, privately, then read from there.
        file->staged = PrivateFile();
        if (!file->staged.valid()) return result::kCreateDestinationFailed;
        int writeError = 0;
        const int fd = file->staged.get();
        const Sink sink = [fd, &writeError](const uint8_t* data, size_t size) {
            writeError = fs::WriteAll(fd, data, size);
            return writeError == 0;
        };
        progress.SetPhase(phase::kReceiveData);
        if (!session_->Get(file->id, sink, MovedBy(progress))) {
            const LONG code =
                Failed(result::kTransferFailed, result::kTransferFailed, progress.Cancelled());
            return writeError != 0 ? fs::WriteFailure(writeError) : code;
        }
        struct stat st {};
        // Receiving left the position at the end of the file, and ReadBlock reads on from the
        // current position.
        if (::fstat(fd, &st) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            return result::kOpenSourceFailed;
        // The length that arrived replaces the listed size, because ReadBlock counts towards this
        // value and fails if the file runs out earlier.
        file->size = static_cast<uint64_t>(st.st_size);
    }
    // An empty file is at its end from the start, so ReadBlock gives an empty block and no error.
    file->atEnd = file->size == 0;
    // Set last, so an early return above leaves no file open.
    open_ = std::move(file);
    return result::kOk;
}

// Only prepares a private staging file; the device hears nothing until CloseFileWatched. The name
// is checked against the current listing here, and the target folder is remembered, so walking
// elsewhere in between does not change where the file goes.
LONG MtpDevice::OpenWrite(const std::string& name, uint32_t size) {
    if (open_) return result::kCloseFileFirst;
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    const Level& level = levels_.back();
    if (level.storages || storages_.empty()) return result::kCreateDestinationFailed;
    if (Exists(name)) return result::kAlreadyExists;
    auto file = std::make_unique<OpenFile>();
    file->writing = true;
    file->staged = PrivateFile();
    if (!file->staged.valid()) return result::kCreateDestinationFailed;
    file->name = name;
    file->storage = level.storage;
    file->parent = level.parent;
    file->before = objects_;
    file->size = size;
    file->atEnd = size == 0;
    open_ = std::move(file);
    return result::kOk;
}

// Hands over up to 256 KiB at a time: a 600 KiB file comes as 256, 256 and 88, and atEnd is set
// with the third. After that the answer is kOk with an empty block. A block may also be shorter
// when less was read, and the next call goes on from there.
LONG MtpDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    block.clear();
    if (!open_ || open_->writing) return result::kOpenFileFirst;
    if (open_->atEnd) return result::kOk;
    // Cannot wrap below zero, since atEnd is false only while done is less than size.
    const uint64_t left = open_->size - open_->done;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, kReadBlock));
    if (open_->partial) {
        if (!session_->ReadPartial(open_->id, open_->done, want, block)) {
            block.clear();
            // Failed may run Lose, which destroys the open file, so open_ must not be touched
            // after it.
            return Failed(result::kTransferFailed, result::kTransferFailed);
        }
        // A device that answers nothing would keep the reader going forever.
        if (block.empty()) return result::kTransferFailed;
        // Surplus bytes are cut off, so that done never passes size.
        if (block.size() > want) block.resize(want);
    } else {
        block.resize(want);
        const ptrdiff_t n = ReadSome(open_->staged.get(), block.data(), block.size());
        // Reaching the end here is an error too, because the counted size says that more should
        // follow.
        if (n <= 0) {
            block.clear();
            return result::kTransferFailed;
        }
        block.resize(static_cast<size_t>(n));
    }
    // Also the offset of the next partial read, so it grows by what really came and not by what
    // was asked for.
    open_->done += block.size();
    open_->atEnd = open_->done >= open_->size;
    progress.SetPercent(open_->size ? 100.0 * static_cast<double>(open_->done) /
                                          static_cast<double>(open_->size)
                                    : 100.0);
    return progress.Moved(block.size()) ? result::kOk : result::kTransferFailed;
}

LONG MtpDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    if (!open_ || !open_->writing) return result::kOpenFileFirst;
    // A failed write is not counted, so done stays short of size and closing will not send the
    // file.
    if (const int err = fs::WriteAll(open_->staged.get(), data, size)) return fs::WriteFailure(err);
    open_->done += size;
    // Going past the promised size also sets atEnd here; it is the exact comparison on closing
    // that rejects it.
    open_->atEnd = open_->done >= open_->size;
    progress.SetPercent(open_->size ? 100.0 * static_cast<double>(open_->done) /
                                          static_cast<double>(open_->size)
                                    : 100.0);
    return result::kOk;
}

LONG MtpDevice::CloseFile(bool cancelled) {
    Quiet quiet;
    return CloseFileWatched(cancelled, quiet);
}

// A written file goes to the device whole when it is closed.
LONG MtpDevice::CloseFileWatched(bool cancelled, Progress& progress) {
    if (!open_) return result::kOk;
    // Taken out of open_ first, so that no file is left open whichever way this ends, and a Lose
    // during the upload cannot destroy the file being sent.
    std::unique_ptr<OpenFile> file = std::move(open_);
    if (!file->writing) return result::kOk;
    // Only a whole file goes to the device.
    if (file->done != file->size) return cancelled ? result::kOk : result::kTransferFailed;
    if (!connected_) return result::kTransferFailed;
    // The blocks left the position at the end, and Upload would find nothing to read from there.
    if (::lseek(file->staged.get(), 0, SEEK_SET) != 0) return result::kTransferFailed;
    const LONG sent = Upload(file->staged.get(), file->size, file->name, file->storage,
                             file->parent, file->before, progress);
    if (!connected_) return sent;
    ReadStorages();
    const LONG listed = List();
    // A failed send is reported before a failed listing; the listing is renewed in both cases
    // while the device is connected.
    return sent != result::kOk ? sent : listed;
}

// A write reaches kEnd when the promised size has been staged, which does not mean that the device
// has it yet.
LONG MtpDevice::FileState() const {
    if (!open_) return filestate::kClosed;
    return open_->atEnd ? filestate::kEnd : filestate::kMore;
}
}  // namespace tessaro::mtp

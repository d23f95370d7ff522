#include "tessaro/shared/StorageDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "tessaro/Codes.h"
#include "tessaro/OleDate.h"
#include "tessaro/shared/LocalFile.h"
#include "tessaro/shared/MobileList.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro::kit {
namespace {
// A device that nests folders deeper than this is not followed further.
constexpr int kDeepest = 128;

const int64_t kRunStart = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();

// What each Outcome means for each kind of operation: one row per kind, in
// the order of Outcome.
enum Op { kDownload, kUpload, kRemove, kMakeFolder, kRenaming, kListing, kOps };
constexpr int kOutcomes = 10;
constexpr LONG kCodes[kOps][kOutcomes] = {
    //  Ok  Full Exists NotFound NotEmpty Refused Gone Cancelled Local Failed
    {0, 24, 24, 2, 24, 32, 24, 24, 34, 24},  // a copy from the device
    {0, 28, 83, 2, 24, 24, 24, 24, 32, 24},  // a copy to the device
    {0, 35, 35, 2, 35, 35, 24, 24, 35, 35},  // removing
    {0, 28, 83, 2, 64, 64, 21, 64, 64, 64},  // a new folder
    {0, 2, 83, 2, 2, 2, 21, 2, 2, 2},        // renaming
    {0, 1, 1, 2, 1, 1, 24, 24, 1, 1},        // listing a level
};

LONG CodeOf(Op op, Outcome outcome) {
    return kCodes[op][static_cast<int>(outcome)];
}

// The progress a driver sees while it moves a file: every block it reports
// raises the percentage, passes the link's pacing, and stops on cancel or on
// the device gone.
class Flow final : public Progress {
  public:
    Flow(Progress& inner, const kit::Storage& storage, uint64_t total, uint64_t done = 0)
        : inner_(inner), storage_(storage), total_(total), done_(done) {}
    void SetPhase(LONG phase) override { inner_.SetPhase(phase); }
    void SetPercent(double) override {}
    bool Cancelled() const override { return inner_.Cancelled(); }
    bool Pause(int ms) override { return inner_.Pause(ms); }
    size_t BlockSize(size_t preferred) const override { return inner_.BlockSize(preferred); }
    bool Moved(uint64_t bytes) override {
        // A slow link moves the block a step at a time, so the percentage
        // rises during the block rather than jumping at its end.
        const uint64_t step = std::max<uint64_t>(1, inner_.BlockSize(bytes ? bytes : 1));
        uint64_t moved = 0;
        do {
            const uint64_t n = std::min(step, bytes - moved);
            if (!inner_.Moved(n)) return false;
            moved += n;
            done_ += n;
            inner_.SetPercent(total_ ? std::min(100.0, 100.0 * static_cast<double>(done_) /
                                                           static_cast<double>(total_))
                                     : 100.0);
        } while (moved < bytes);
        return storage_.Present();
    }
    uint64_t done() const { return done_; }

  private:
    Progress& inner_;
    const kit::Storage& storage_;
    uint64_t total_;
    uint64_t done_;
};

// A file in the private staging folder, gone with this object.
struct Staged {
    fs::UniqueFd fd;
    std::string path;
    Staged() = default;
    Staged(Staged&&) = default;
    Staged& operator=(Staged&&) = default;
    ~Staged() {
        if (!path.empty()) ::unlink(path.c_str());
    }
    bool Make(Staging& staging) {
        path = staging.NewPath();
        if (path.empty()) return false;
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) path.clear();
        return fd.valid();
    }
};

class StagedSink final : public Sink {
  public:
    explicit StagedSink(int fd) : fd_(fd) {}
    int fd() const override { return fd_; }
    bool Write(const void* data, size_t size) override {
        error_ = fs::WriteAll(fd_, data, size);
        return error_ == 0;
    }
    void Failed(int err) override { error_ = err; }
    int error() const { return error_; }

  private:
    int fd_;
    int error_ = 0;
};

std::string LocalReason(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// A name from the device that is not one plain path element is shown, but
// never entered, opened, renamed or removed: it would reach somewhere else
// than the row the tester chose.
bool Addressable(const Entry& e) {
    return fs::IsPlainName(e.name);
}

bool SamePlace(const Place& a, const Place& b) {
    return a.storage == b.storage && a.handle == b.handle && a.path == b.path;
}

bool SameEntry(const Entry& a, const Entry& b) {
    return a.handle != 0 || b.handle != 0 ? a.handle == b.handle : a.name == b.name;
}
}  // namespace

// Exactly the names the component makes (fs::TempFile's random part of ten
// digits and small letters), so that a file of the tester's that only looks
// alike is neither hidden nor removed as a leftover.
bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view kHead = ".tessaro-";
    constexpr std::string_view kTail = ".part";
    constexpr size_t kRandom = 10;
    if (name.size() != kHead.size() + kRandom + kTail.size()) return false;
    if (name.substr(0, kHead.size()) != kHead || name.substr(name.size() - kTail.size()) != kTail)
        return false;
    return name.substr(kHead.size(), kRandom)
               .find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
}

int64_t RunStart() {
    return kRunStart;
}

std::string_view LackOf(const Storage& storage, Ability ability) {
    for (const Lack& lack : storage.Lacks())
        if (lack.ability == ability) return lack.reason;
    return {};
}

struct StorageDevice::Level {
    bool spaces = false;  // the list of storages
    Place place;
    std::string name;
    std::vector<Entry> hidden;  // the component's temporaries found there
};

struct StorageDevice::OpenFile {
    bool writing = false;
    bool partial = false;
    Place place;
    Entry entry;
    Staged staged;
    std::string name;
    uint64_t size = 0;
    uint64_t done = 0;
    bool atEnd = false;
};

StorageDevice::StorageDevice(std::unique_ptr<kit::Storage> storage, Identity identity,
                             std::filesystem::path listFile)
    : storage_(std::move(storage)),
      identity_(std::move(identity)),
      listFile_(std::move(listFile)),
      items_(std::make_shared<const std::vector<Item>>()) {}

StorageDevice::~StorageDevice() = default;

bool StorageDevice::IsConnected() const {
    return connected_ && storage_->Present();
}

std::string StorageDevice::FailureReason() const {
    return reason_;
}

void StorageDevice::Note(const std::string& text) const {
    if (text.empty() || listFile_.empty()) return;
    AppendToMobileList(listFile_, identity_.name + ": " + text);
}

const Place* StorageDevice::Here() const {
    return levels_.empty() ? nullptr : &levels_.back().place;
}

void StorageDevice::Lose() {
    if (connected_) storage_->Close();
    connected_ = false;
    open_.reset();
    spaces_.clear();
    levels_.clear();
    entries_.clear();
    items_ = std::make_shared<const std::vector<Item>>();
}

LONG StorageDevice::Code(Outcome outcome, Kind kind, const std::string& localReason) {
    static constexpr Op kOpOf[] = {kListing, kUpload, kDownload, kRemove, kMakeFolder, kRenaming};
    const Op op = kOpOf[static_cast<int>(kind)];
    if (outcome == Outcome::Ok) return result::kOk;
    if (outcome != Outcome::Local && !storage_->Present()) {
        reason_ = storage_->Reason();
        if (reason_.empty()) reason_ = "the device went away";
        Note(reason_);
        Lose();
        return CodeOf(op, Outcome::Gone);
    }
    // Cancelling is the tester's own doing: nothing to report.
    if (outcome == Outcome::Cancelled) return CodeOf(op, outcome);
    reason_ = outcome == Outcome::Local ? localReason : storage_->Reason();
    Note(reason_);
    if (outcome != Outcome::Local)
        if (const LONG own = storage_->Response()) return own;
    return CodeOf(op, outcome);
}

LONG StorageDevice::DetectServices(Progress& progress) {
    progress.SetPercent(100);
    return result::kOk;
}

LONG StorageDevice::RecreateDatabase(Progress&) {
    return result::kOk;
}

LONG StorageDevice::ReadSpaces() {
    std::vector<Space> spaces;
    const Outcome o = storage_->Spaces(spaces);
    if (o != Outcome::Ok) return Code(o, Kind::Idle);
    spaces_ = std::move(spaces);
    for (size_t i = 0; i < spaces_.size(); ++i)
        if (spaces_[i].name.empty()) spaces_[i].name = "Storage " + std::to_string(i + 1);
    return result::kOk;
}

LONG StorageDevice::Connect(LONG, Progress& progress) {
    progress.SetPhase(phase::kConnect);
    if (connected_ && IsConnected()) return result::kOk;
    Lose();
    if (progress.Cancelled()) return result::kConnectionFailed;
    if (const Outcome o = storage_->Open(progress); o != Outcome::Ok) {
        reason_ = storage_->Reason();
        Note(reason_);
        return result::kConnectionFailed;
    }
    connected_ = true;
    progress.SetPercent(50);
    progress.SetPhase(phase::kHandshake);
    if (ReadSpaces() != result::kOk) {
        Lose();
        return result::kConnectionFailed;
    }
    // A device that shows no storage (a locked phone) says why.
    if (spaces_.empty()) Note(storage_->Reason());
    levels_.clear();
    levels_.push_back(Level{});
    levels_[0].spaces = spaces_.size() > 1;
    if (spaces_.size() == 1) levels_[0].place.storage = spaces_[0].id;
    const LONG listed = List();
    progress.SetPercent(100);
    // A device gone while its top was read did not connect.
    return connected_ ? listed : result::kConnectionFailed;
}

LONG StorageDevice::Disconnect(Progress& progress) {
    progress.SetPhase(phase::kDisconnect);
    open_.reset();
    // A removable drive must hold what was written by the time this
    // succeeds; when it cannot, the device stays connected.
    if (connected_ && storage_->Present() && storage_->Close() != Outcome::Ok) {
        reason_ = storage_->Reason();
        Note(reason_);
        return result::kFailed;
    }
    connected_ = false;
    Lose();
    progress.SetPercent(100);
    return result::kOk;
}

std::vector<Memory> StorageDevice::Memories() const {
    if (!connected_) return {};
    std::vector<Memory> out;
    for (const Space& s : spaces_) {
        const uint64_t used = s.usedBytes                ? s.usedBytes
                              : s.capacity > s.freeBytes ? s.capacity - s.freeBytes
                                                         : 0;
        out.push_back(Memory{s.name, used / 1024, s.freeBytes / 1024});
    }
    return out;
}

Outcome StorageDevice::ListPlace(const Place& place, std::vector<Entry>& out, Progress& progress) {
    out.clear();
    return storage_->List(place, out, progress);
}

LONG StorageDevice::List() {
    if (!connected_ || levels_.empty()) {
        entries_.clear();
        items_ = std::make_shared<const std::vector<Item>>();
        return result::kConnectionFailed;
    }
    Level& level = levels_.back();
    std::vector<Entry> entries;
    level.hidden.clear();
    if (level.spaces) {
        for (size_t i = 0; i < spaces_.size(); ++i) {
            Entry e;
            e.name = spaces_[i].name;
            e.folder = true;
            e.handle = i;
            entries.push_back(e);
        }
    } else if (!spaces_.empty()) {
        Quiet quiet;
        std::vector<Entry> listed;
        if (const Outcome o = ListPlace(level.place, listed, quiet); o != Outcome::Ok)
            return Code(o, Kind::Idle);
        for (Entry& e : listed) {
            // The component's own temporaries are never shown; a name that
            // is not one plain path element cannot be reached safely.
            if (IsTemporaryName(e.name))
                level.hidden.push_back(std::move(e));
            else if (!e.name.empty() && e.name != "." && e.name != "..")
                entries.push_back(std::move(e));
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.folder != b.folder) return a.folder;
            return a.name < b.name;
        });
    }
    std::string path;
    for (size_t i = 1; i < levels_.size(); ++i) path += "/" + levels_[i].name;
    const Space* space = nullptr;
    for (const Space& s : spaces_)
        if (!level.spaces && s.id == level.place.storage) space = &s;
    std::vector<Item> items;
    items.reserve(entries.size());
    for (const Entry& e : entries) {
        Item item;
        item.rawName = e.name;
        item.displayName = fs::DisplayName(e.name);
        item.type = e.folder ? item::kFolder : item::kFile;
        item.size = e.folder ? 0 : e.size;
        item.writable = e.writable && (space == nullptr || !space->readOnly);
        item.modified = e.modified > 0 ? OleDateFromUnix(static_cast<time_t>(e.modified)) : 0;
        const Space* of = level.spaces ? &spaces_[e.handle] : space;
        item.memoryType = of ? of->name : std::string();
        item.path = path + "/" + e.name;
        items.push_back(std::move(item));
    }
    entries_ = std::move(entries);
    items_ = std::make_shared<const std::vector<Item>>(std::move(items));
    return result::kOk;
}

LONG StorageDevice::GoToRoot() {
    if (!connected_) return result::kConnectionFailed;
    levels_.resize(1);
    return List();
}

LONG StorageDevice::GoDown(size_t index) {
    if (!connected_) return result::kConnectionFailed;
    if (index >= entries_.size() || !entries_[index].folder || !Addressable(entries_[index]))
        return result::kInvalidValue;
    const Entry entry = entries_[index];
    const Level& here = levels_.back();
    Level next;
    next.name = entry.name;
    if (here.spaces) {
        next.place.storage = spaces_[entry.handle].id;
    } else {
        next.place = here.place;
        next.place.handle = entry.handle;
        next.place.path.push_back(entry.name);
    }
    levels_.push_back(std::move(next));
    const LONG listed = List();
    if (listed != result::kOk && connected_) {
        // The level it stays on is read again.
        levels_.pop_back();
        List();
    }
    return listed;
}

LONG StorageDevice::GoUp() {
    if (!connected_) return result::kConnectionFailed;
    if (levels_.size() <= 1) return result::kFailed;
    levels_.pop_back();
    return List();
}

LONG StorageDevice::Refresh() {
    if (!connected_ || !storage_->Present()) {
        if (connected_) Code(Outcome::Gone, Kind::Idle);
        return result::kConnectionFailed;
    }
    if (const LONG read = ReadSpaces(); read != result::kOk) return read;
    return List();
}

bool StorageDevice::Exists(const std::string& name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&name](const Entry& e) { return e.name == name; });
}

// The listing may be older than the device: a name it shows taken is looked
// for again before anything is refused. One it shows free is left to the
// driver, whose put refuses a name taken meanwhile where the device can tell.
bool StorageDevice::Taken(const std::string& name) {
    if (!Exists(name)) return false;
    if (List() != result::kOk) return true;
    return Exists(name);
}

const Entry* StorageDevice::FileAt(size_t index) const {
    if (levels_.empty() || levels_.back().spaces) return nullptr;
    if (index >= entries_.size() || entries_[index].folder || entries_[index].special ||
        !Addressable(entries_[index]))
        return nullptr;
    return &entries_[index];
}

LONG StorageDevice::CreateFolder(const std::string& name) {
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return result::kBadFolderName;
    const Level& level = levels_.back();
    // The list of storages is not a folder of the device.
    if (level.spaces || spaces_.empty()) return result::kFailed;
    if (Taken(name)) return result::kAlreadyExists;
    if (!LackOf(*storage_, Ability::MakeFolder).empty()) return result::kNotSupported;
    if (const Outcome o = storage_->MakeFolder(level.place, name); o != Outcome::Ok)
        return Code(o, Kind::Folder);
    ReadSpaces();
    if (const LONG listed = List(); listed != result::kOk) return listed;
    // An OBEX server makes a new folder its current one.
    if (storage_->EntersNewFolder())
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].folder && entries_[i].name == name) return GoDown(i);
    return result::kOk;
}

LONG StorageDevice::Rename(size_t index, const std::string& name) {
    if (!connected_) return result::kConnectionFailed;
    if (index >= entries_.size() || levels_.back().spaces || !fs::IsPlainName(name))
        return result::kInvalidValue;
    const Entry entry = entries_[index];
    if (!Addressable(entry)) return result::kInvalidValue;
    if (name == entry.name) return result::kOk;
    if (Taken(name)) return result::kAlreadyExists;
    if (!LackOf(*storage_, Ability::Rename).empty()) return result::kNotSupported;
    if (const Outcome o = storage_->Rename(levels_.back().place, entry, name); o != Outcome::Ok)
        return Code(o, Kind::Rename);
    return List();
}

LONG StorageDevice::RemoveEntry(const Place& place, const Entry& entry, Progress& progress,
                                int depth) {
    if (progress.Cancelled()) return result::kTransferFailed;
    const Outcome first = storage_->Remove(place, entry, progress);
    if (first == Outcome::Ok) return result::kOk;
    // A device that said no in so many words is not argued with; one that
    // will not remove a folder while it holds something (or did not say
    // why) has what it holds removed first, then the folder again.
    const bool tryInside = entry.folder && depth < kDeepest &&
                           (first == Outcome::NotEmpty || first == Outcome::Failed);
    if (!tryInside || !storage_->Present()) return Code(first, Kind::Delete);
    const std::string said = storage_->Reason();
    const LONG saidCode = storage_->Response();
    Place inside = place;
    inside.handle = entry.handle;
    inside.path.push_back(entry.name);
    std::vector<Entry> children;
    if (const Outcome o = ListPlace(inside, children, progress); o != Outcome::Ok)
        return Code(o, Kind::Delete);
    if (children.empty()) {
        reason_ = said;
        Note(said);
        return saidCode ? saidCode : CodeOf(kRemove, first);
    }
    for (const Entry& child : children)
        if (const LONG removed = RemoveEntry(inside, child, progress, depth + 1);
            removed != result::kOk)
            return removed;
    const Outcome again = storage_->Remove(place, entry, progress);
    return again == Outcome::Ok ? result::kOk : Code(again, Kind::Delete);
}

LONG StorageDevice::Delete(size_t index, Progress& progress) {
    if (!connected_) return result::kConnectionFailed;
    if (index >= entries_.size()) return result::kInvalidValue;
    if (levels_.back().spaces) return result::kDeleteFailed;
    if (!Addressable(entries_[index])) return result::kInvalidValue;
    if (!LackOf(*storage_, Ability::Remove).empty()) return result::kNotSupported;
    progress.SetPhase(phase::kDeleteData);
    const Entry entry = entries_[index];
    const LONG removed = RemoveEntry(levels_.back().place, entry, progress, 0);
    if (!connected_) return removed;
    ReadSpaces();
    const LONG listed = List();
    progress.SetPercent(100);
    return removed != result::kOk ? removed : listed;
}

void StorageDevice::CleanLeftovers(const Place& place, const std::vector<Entry>& entries) {
    Quiet quiet;
    for (const Entry& e : entries)
        if (!e.folder && IsTemporaryName(e.name) && e.modified > 0 && e.modified < RunStart())
            storage_->Remove(place, e, quiet);
}

LONG StorageDevice::PutInto(const Place& place, const std::string& name, LocalSource& source,
                            Progress& progress) {
    const uint64_t size = source.size();
    const std::string& path = source.path();
    progress.SetPhase(phase::kSendData);
    // What cannot fit is refused before any byte goes.
    if (LackOf(*storage_, Ability::FreeSpace).empty())
        for (const Space& s : spaces_)
            if (s.id == place.storage && size > s.freeBytes) {
                reason_ = "no room for " + std::to_string(size) + " bytes (" +
                          std::to_string(s.freeBytes) + " free on " + s.name + ")";
                Note(reason_);
                return result::kMemoryFull;
            }
    Quiet quiet;
    std::vector<Entry> before;
    const bool here = !levels_.empty() && SamePlace(place, levels_.back().place);
    if (here) {
        before = entries_;
        CleanLeftovers(place, levels_.back().hidden);
    } else if (ListPlace(place, before, quiet) == Outcome::Ok) {
        CleanLeftovers(place, before);
    }
    Flow flow(progress, *storage_, size);
    const Outcome sent = storage_->Put(place, name, source, flow);
    if (sent != Outcome::Ok && !storage_->Present()) return Code(sent, Kind::Upload);
    const LONG code =
        sent == Outcome::Ok
            ? result::kOk
            : Code(source.error() ? Outcome::Local : sent, Kind::Upload,
                   LocalReason(path.empty() ? "the file to send" : path, source.error()));
    if (!connected_ && !storage_->Present()) return code;
    // A name found taken belongs to whatever took it: nothing of it is ours.
    if (sent == Outcome::Exists) return code;
    // What the device kept: a failed put leaves nothing, and a device that
    // took fewer bytes than were sent keeps nothing either.
    std::vector<Entry> after;
    if (ListPlace(place, after, quiet) != Outcome::Ok) return code;
    for (const Entry& e : after) {
        if (e.name != name || e.folder) continue;
        if (std::any_of(before.begin(), before.end(),
                        [&e](const Entry& b) { return SameEntry(b, e); }))
            continue;
        if (sent == Outcome::Ok && e.size == size) continue;
        storage_->Remove(place, e, quiet);
        if (sent == Outcome::Ok) {
            reason_ = "the device kept " + std::to_string(e.size) + " of " + std::to_string(size) +
                      " bytes";
            Note(reason_);
            return result::kMemoryFull;
        }
    }
    if (sent == Outcome::Ok) progress.SetPercent(100);
    return code;
}

LONG StorageDevice::CopyIn(const std::string& localPath, const std::string& name,
                           Progress& progress) {
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    if (levels_.back().spaces || spaces_.empty()) return result::kCreateDestinationFailed;
    LocalSource source(localPath);
    if (source.code() != result::kOk) return source.code();
    if (Taken(name)) return result::kAlreadyExists;
    const Place place = levels_.back().place;
    const LONG sent = PutInto(place, name, source, progress);
    if (!connected_) return sent;
    ReadSpaces();
    const LONG listed = List();
    return sent != result::kOk ? sent : listed;
}

LONG StorageDevice::GetInto(const Entry& file, Sink& sink, Progress& progress) {
    progress.SetPhase(phase::kReceiveData);
    Flow flow(progress, *storage_, file.size);
    const Outcome got = storage_->Get(levels_.back().place, file, sink, flow);
    if (got == Outcome::Ok) {
        progress.SetPercent(100);
        return result::kOk;
    }
    return Code(got, Kind::Download);
}

LONG StorageDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    if (!connected_) return result::kConnectionFailed;
    const Entry* found = FileAt(index);
    if (found == nullptr) return result::kOpenSourceFailed;
    const Entry file = *found;
    progress.SetPhase(phase::kReceiveData);
    // The local side is the tester's own choice of path: it lands there
    // whole or not at all, and never over anything but a regular file.
    LocalDestination target(localPath);
    if (target.code() != result::kOk) {
        if (target.error()) {
            reason_ = LocalReason(localPath, target.error());
            Note(reason_);
        }
        return target.code();
    }
    progress.SetPhase(phase::kReceiveData);
    Flow flow(progress, *storage_, file.size);
    const Outcome got = storage_->Get(levels_.back().place, file, target, flow);
    if (got != Outcome::Ok || target.error()) {
        if (target.error())
            return Code(Outcome::Local, Kind::Download, LocalReason(localPath, target.error()));
        return Code(got, Kind::Download);
    }
    const LONG committed = target.Commit();
    if (committed != result::kOk && target.error()) {
        reason_ = LocalReason(localPath, target.error());
        Note(reason_);
    }
    if (committed == result::kOk) progress.SetPercent(100);
    return committed;
}

LONG StorageDevice::Send(const std::string& localPath, const std::string& name, LONG,
                         Progress& progress) {
    progress.SetPhase(phase::kSendName);
    if (progress.Cancelled()) return result::kTransferFailed;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    LocalSource source(localPath);
    if (source.code() != result::kOk) return source.code();
    // No connection is needed: without one, the device is opened for the send.
    const bool borrowed = !connected_;
    if (borrowed) {
        if (storage_->Open(progress) != Outcome::Ok) {
            reason_ = storage_->Reason();
            Note(reason_);
            return result::kConnectionFailed;
        }
        connected_ = true;
        if (ReadSpaces() != result::kOk) {
            Lose();
            return result::kConnectionFailed;
        }
    }
    LONG code = result::kOk;
    Place inbox;
    Quiet quiet;
    std::vector<Entry> there;
    if (spaces_.empty()) {
        Note(storage_->Reason());
        code = result::kConnectionFailed;
    } else if (const Outcome o = storage_->Inbox(inbox); o != Outcome::Ok) {
        code = o == Outcome::NotFound ? result::kCreateDestinationFailed : Code(o, Kind::Upload);
    } else if (const Outcome l = ListPlace(inbox, there, quiet); l != Outcome::Ok) {
        code = Code(l, Kind::Upload);
    } else if (std::any_of(there.begin(), there.end(),
                           [&name](const Entry& e) { return e.name == name; })) {
        code = result::kAlreadyExists;
    } else {
        code = PutInto(inbox, name, source, progress);
    }
    if (borrowed) {
        Lose();
    } else if (connected_) {
        ReadSpaces();
        List();
    }
    return code;
}

LONG StorageDevice::OpenRead(size_t index) {
    Quiet quiet;
    return OpenReadWatched(index, quiet);
}

// A device without partial reads hands the whole file over here, so this is
// where a block read shows its progress and can be cancelled.
LONG StorageDevice::OpenReadWatched(size_t index, Progress& progress) {
    if (open_) return result::kCloseFileFirst;
    if (!connected_) return result::kConnectionFailed;
    const Entry* found = FileAt(index);
    if (found == nullptr) return result::kOpenSourceFailed;
    auto file = std::make_unique<OpenFile>();
    file->entry = *found;
    file->place = levels_.back().place;
    file->name = found->name;
    file->size = found->size;
    file->partial = LackOf(*storage_, Ability::ReadPart).empty();
    if (!file->partial) {
        if (!file->staged.Make(staging_)) return result::kCreateDestinationFailed;
        StagedSink sink(file->staged.fd.get());
        const LONG got = GetInto(file->entry, sink, progress);
        if (sink.error()) return fs::WriteFailure(sink.error());
        if (got != result::kOk) return got;
        struct stat st {};
        if (::fstat(sink.fd(), &st) != 0 || ::lseek(sink.fd(), 0, SEEK_SET) != 0)
            return result::kOpenSourceFailed;
        file->size = static_cast<uint64_t>(st.st_size);
    }
    file->atEnd = file->size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG StorageDevice::OpenWrite(const std::string& name, uint32_t size) {
    if (open_) return result::kCloseFileFirst;
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    const Level& level = levels_.back();
    if (level.spaces || spaces_.empty()) return result::kCreateDestinationFailed;
    if (Taken(name)) return result::kAlreadyExists;
    auto file = std::make_unique<OpenFile>();
    file->writing = true;
    if (!file->staged.Make(staging_)) return result::kCreateDestinationFailed;
    file->name = name;
    file->place = level.place;
    file->size = size;
    file->atEnd = size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG StorageDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    block.clear();
    if (!connected_) return result::kConnectionFailed;
    if (!open_ || open_->writing) return result::kOpenFileFirst;
    if (open_->atEnd) return result::kOk;
    if (progress.Cancelled()) return result::kTransferFailed;
    const uint64_t left = open_->size - open_->done;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, storage_->BlockSize()));
    if (open_->partial) {
        const Outcome o = storage_->ReadPart(open_->place, open_->entry, open_->done, want, block);
        if (o != Outcome::Ok) {
            block.clear();
            return Code(o, Kind::Download);
        }
        // A device that answers nothing would keep the reader going forever.
        if (block.empty()) return result::kTransferFailed;
        if (block.size() > want) block.resize(want);
    } else {
        block.resize(want);
        ssize_t n;
        do n = ::read(open_->staged.fd.get(), block.data(), block.size());
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            block.clear();
            return result::kTransferFailed;
        }
        block.resize(static_cast<size_t>(n));
    }
    Flow flow(progress, *storage_, open_->size, open_->done);
    open_->done += block.size();
    open_->atEnd = open_->done >= open_->size;
    if (!flow.Moved(block.size())) return Code(Outcome::Cancelled, Kind::Download);
    return result::kOk;
}

LONG StorageDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    if (!connected_) return result::kConnectionFailed;
    if (!open_ || !open_->writing) return result::kOpenFileFirst;
    if (progress.Cancelled()) return result::kTransferFailed;
    if (const int err = fs::WriteAll(open_->staged.fd.get(), data, size)) {
        reason_ = LocalReason("staging", err);
        Note(reason_);
        return fs::WriteFailure(err);
    }
    Flow flow(progress, *storage_, open_->size, open_->done);
    open_->done += size;
    open_->atEnd = open_->done >= open_->size;
    if (!flow.Moved(size)) return Code(Outcome::Cancelled, Kind::Upload);
    return result::kOk;
}

LONG StorageDevice::CloseFile(bool cancelled) {
    Quiet quiet;
    return CloseFileWatched(cancelled, quiet);
}

// A written file goes to the device whole when it is closed.
LONG StorageDevice::CloseFileWatched(bool cancelled, Progress& progress) {
    if (!open_) return result::kOk;
    std::unique_ptr<OpenFile> file = std::move(open_);
    if (!file->writing) return result::kOk;
    // Only a whole file reaches the device.
    if (file->done != file->size) return cancelled ? result::kOk : result::kTransferFailed;
    if (!connected_) return result::kTransferFailed;
    if (::lseek(file->staged.fd.get(), 0, SEEK_SET) != 0) return result::kTransferFailed;
    LocalSource source(fs::UniqueFd(::dup(file->staged.fd.get())), file->staged.path);
    if (source.code() != result::kOk) return source.code();
    const LONG sent = PutInto(file->place, file->name, source, progress);
    if (!connected_) return sent;
    ReadSpaces();
    const LONG listed = List();
    return sent != result::kOk ? sent : listed;
}

LONG StorageDevice::FileState() const {
    if (!open_) return filestate::kClosed;
    return open_->atEnd ? filestate::kEnd : filestate::kMore;
}
}  // namespace tessaro::kit

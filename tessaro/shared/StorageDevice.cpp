#include "tessaro/shared/StorageDevice.h"

#include <chrono>
#include <fstream>

#include "tessaro/Codes.h"
#include "tessaro/OleDate.h"
#include "tessaro/shared/MobileList.h"
#include "tessaro/shared/StorageParts.h"

namespace tessaro::kit {
namespace {
// A device that nests folders deeper than this is not followed further.
constexpr int kDeepest = 128;

const int64_t kRunStart = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();

// What each Outcome means for each kind of operation: one row per Kind, in
// its order, one column per Outcome, in its order.
constexpr int kKinds = 6;
constexpr int kOutcomes = 10;
constexpr LONG kCodes[kKinds][kOutcomes] = {
    //  Ok  Full Exists NotFound NotEmpty Refused Gone Cancelled Local Failed
    {0, 1, 1, 2, 1, 1, 24, 24, 1, 1},        // listing a level
    {0, 28, 83, 2, 24, 24, 24, 24, 32, 24},  // a copy to the device
    {0, 24, 24, 2, 24, 32, 24, 24, 34, 24},  // a copy from the device
    {0, 35, 35, 2, 35, 35, 24, 24, 35, 35},  // removing
    {0, 28, 83, 2, 64, 64, 21, 64, 64, 64},  // a new folder
    {0, 2, 83, 2, 2, 2, 21, 2, 2, 2},        // renaming
};

// A name from the device that is not one plain path element is shown, but
// never entered, opened, renamed or removed: it would reach somewhere else
// than the row the tester chose.
bool Addressable(const Entry& e) {
    return fs::IsPlainName(e.name);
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

LONG StorageDevice::CodeOf(Kind kind, Outcome outcome) {
    return kCodes[static_cast<int>(kind)][static_cast<int>(outcome)];
}

int64_t RunStart() {
    return kRunStart;
}

std::string_view LackOf(const Storage& storage, Ability ability) {
    for (const Lack& lack : storage.Lacks())
        if (lack.ability == ability) return lack.reason;
    return {};
}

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
    std::lock_guard lock(reasonMutex_);
    return reason_;
}

void StorageDevice::Say(const std::string& reason) {
    {
        std::lock_guard lock(reasonMutex_);
        reason_ = reason;
    }
    Note(reason);
}

LONG StorageDevice::NotAName(const std::string& name, LONG code) {
    Say("not a name a file can have here (one element, at most 255 bytes, no / \\ or NUL, "
        "not . or ..): \"" +
        name + "\"");
    return code;
}

void StorageDevice::Forget() {
    std::lock_guard lock(reasonMutex_);
    reason_.clear();
}

void StorageDevice::Note(const std::string& text) const {
    if (text.empty() || listFile_.empty()) return;
    AppendToMobileList(listFile_, identity_.name + ": " + text);
}

const Place* StorageDevice::Here() const {
    return levels_.empty() ? nullptr : &levels_.back().place;
}

void StorageDevice::Lose() {
    fresh_.reset();
    if (connected_) storage_->Close();
    connected_ = false;
    open_.reset();
    spaces_.clear();
    levels_.clear();
    entries_.clear();
    items_ = std::make_shared<const std::vector<Item>>();
}

LONG StorageDevice::Code(Outcome outcome, Kind kind, const std::string& localReason) {
    if (outcome == Outcome::Ok) return result::kOk;
    if (outcome != Outcome::Local && !storage_->Present()) {
        const std::string said = storage_->Reason();
        Say(said.empty() ? "the device went away" : said);
        Lose();
        return CodeOf(kind, Outcome::Gone);
    }
    // Cancelling is the tester's own doing: nothing to report.
    if (outcome == Outcome::Cancelled) return CodeOf(kind, outcome);
    Say(outcome == Outcome::Local ? localReason : storage_->Reason());
    if (outcome != Outcome::Local)
        if (const LONG own = storage_->Response()) return own;
    return CodeOf(kind, outcome);
}

LONG StorageDevice::DetectServices(Progress& progress) {
    Forget();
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
    Forget();
    progress.SetPhase(phase::kConnect);
    if (connected_ && IsConnected()) return result::kOk;
    Lose();
    if (progress.Cancelled()) return result::kConnectionFailed;
    if (const Outcome o = storage_->Open(progress); o != Outcome::Ok) {
        Say(storage_->Reason());
        return result::kConnectionFailed;
    }
    connected_ = true;
    progress.SetPercent(50);
    progress.SetPhase(phase::kHandshake);
    // The top is listed as part of connecting: CancelConnect reaches it.
    struct Watching {
        Progress*& slot;
        ~Watching() { slot = nullptr; }
    } watching{watching_ = &progress};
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
    Forget();
    progress.SetPhase(phase::kDisconnect);
    open_.reset();
    // A removable drive must hold what was written by the time this
    // succeeds; when it cannot, the device stays connected.
    if (connected_ && storage_->Present() && storage_->Close() != Outcome::Ok) {
        Say(storage_->Reason());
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
    // A listing kept from a put serves this one only.
    std::optional<Fresh> fresh = std::exchange(fresh_, std::nullopt);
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
        if (fresh && SamePlace(fresh->place, level.place))
            listed = std::move(fresh->entries);
        else if (const Outcome o = ListPlace(level.place, listed, watching_ ? *watching_ : quiet);
                 o != Outcome::Ok)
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

LONG StorageDevice::Reread(LONG changed) {
    if (!connected_) return changed;
    ReadSpaces();
    const LONG listed = List();
    return changed != result::kOk ? changed : listed;
}

LONG StorageDevice::GoToRoot() {
    Forget();
    if (!connected_) return result::kConnectionFailed;
    levels_.resize(1);
    return List();
}

LONG StorageDevice::GoDown(size_t index) {
    Forget();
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
    Forget();
    if (!connected_) return result::kConnectionFailed;
    if (levels_.size() <= 1) return result::kFailed;
    levels_.pop_back();
    return List();
}

LONG StorageDevice::Refresh() {
    Forget();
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
    if (List() == result::kOk && !Exists(name)) return false;
    std::string path;
    if (const Place* here = Here())
        for (const std::string& step : here->path) path += "/" + step;
    Say(LocalReason(path + "/" + name, EEXIST));
    return true;
}

const Entry* StorageDevice::FileAt(size_t index) const {
    if (levels_.empty() || levels_.back().spaces) return nullptr;
    if (index >= entries_.size() || entries_[index].folder || entries_[index].special ||
        !Addressable(entries_[index]))
        return nullptr;
    return &entries_[index];
}

LONG StorageDevice::CreateFolder(const std::string& name) {
    Forget();
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return NotAName(name, result::kBadFolderName);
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
    Forget();
    if (!connected_) return result::kConnectionFailed;
    if (index >= entries_.size() || levels_.back().spaces) return result::kInvalidValue;
    if (!fs::IsPlainName(name)) return NotAName(name, result::kInvalidValue);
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
        Say(said);
        return saidCode ? saidCode : CodeOf(Kind::Delete, first);
    }
    for (const Entry& child : children)
        if (const LONG removed = RemoveEntry(inside, child, progress, depth + 1);
            removed != result::kOk)
            return removed;
    const Outcome again = storage_->Remove(place, entry, progress);
    return again == Outcome::Ok ? result::kOk : Code(again, Kind::Delete);
}

LONG StorageDevice::Delete(size_t index, Progress& progress) {
    Forget();
    if (!connected_) return result::kConnectionFailed;
    if (index >= entries_.size()) return result::kInvalidValue;
    if (levels_.back().spaces) return result::kDeleteFailed;
    if (!Addressable(entries_[index])) return result::kInvalidValue;
    if (!LackOf(*storage_, Ability::Remove).empty()) return result::kNotSupported;
    progress.SetPhase(phase::kDeleteData);
    const Entry entry = entries_[index];
    const LONG removed = RemoveEntry(levels_.back().place, entry, progress, 0);
    if (!connected_) return removed;
    const LONG code = Reread(removed);
    progress.SetPercent(100);
    return code;
}
}  // namespace tessaro::kit

#include "tessaro/bluetooth/BluetoothDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "tessaro/Codes.h"
#include "tessaro/OleDate.h"
#include "tessaro/bluetooth/ObexErrors.h"

namespace tessaro::bt {
namespace {
constexpr const char* kBluez = "org.bluez";
constexpr const char* kDevice1 = "org.bluez.Device1";
constexpr const char* kFtp = "org.bluez.obex.FileTransfer1";
constexpr const char* kOpp = "org.bluez.obex.ObjectPush1";
constexpr const char* kMemoryName = "Phone memory";
constexpr size_t kReadBlock = 65536;
// How long BlueZ may take to resolve a device's services.
constexpr int kResolveMs = 10000;
constexpr int kResolveStepMs = 100;

// A progress nobody watches, for the transfers inside block I/O.
class Quiet : public Progress {
  public:
    void SetPhase(LONG) override {}
    void SetPercent(double) override {}
    bool Cancelled() const override { return false; }
    bool Pause(int) override { return true; }
};

Append Strings(const std::string& a) {
    return [&a](sd_bus_message* m) { return sd_bus_message_append(m, "s", a.c_str()); };
}
Append Strings(const std::string& a, const std::string& b) {
    return [&a, &b](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", a.c_str(), b.c_str());
    };
}

// "20240131T120000Z" (UTC) or without the Z (the phone's local time).
DATE ParseStamp(const std::string& text) {
    std::tm tm{};
    if (text.size() < 15 || ::strptime(text.c_str(), "%Y%m%dT%H%M%S", &tm) == nullptr) return 0;
    const bool utc = text.size() > 15 && text[15] == 'Z';
    tm.tm_isdst = -1;
    const time_t seconds = utc ? ::timegm(&tm) : std::mktime(&tm);
    return seconds == -1 ? 0 : OleDateFromUnix(seconds);
}

Reply DeviceProperties(Bus& bus, const std::string& path) {
    return bus.Call(kBluez, path, "org.freedesktop.DBus.Properties", "GetAll",
                    [](sd_bus_message* m) { return sd_bus_message_append(m, "s", kDevice1); });
}

struct SplitPath {
    std::string folder;
    std::string name;
};
SplitPath Split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A local file the tester chose, checked and named by its absolute path.
std::string LocalSource(const std::string& localPath) {
    fs::UniqueFd fd(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    char resolved[PATH_MAX];
    return ::realpath(localPath.c_str(), resolved) ? std::string(resolved) : std::string();
}
}  // namespace

struct BluetoothDevice::OpenFile {
    bool writing = false;
    std::string staged;
    fs::UniqueFd fd;
    std::string name;
    uint64_t size = 0;
    uint64_t done = 0;
    bool atEnd = false;
    ~OpenFile() {
        if (!staged.empty()) ::unlink(staged.c_str());
    }
};

BluetoothDevice::BluetoothDevice(BluezDevice info)
    : info_(std::move(info)), identity_(IdentityOf(info_)), services_(services::kNotDetected) {}

BluetoothDevice::~BluetoothDevice() = default;

LONG BluetoothDevice::DetectServices(Progress& progress) {
    auto bus = Bus::Open(Bus::Kind::System);
    if (!bus) return result::kBluetoothUnavailable;
    Reply props = DeviceProperties(*bus, info_.path);
    if (!props || props.args.items.empty()) return result::kConnectionFailed;
    BluezDevice now = ReadDevice(info_.path, props.args.items[0]);
    if (now.uuids.empty() && !now.servicesResolved) {
        // BlueZ asks the phone for its services when it connects to it.
        const bool wasConnected = props.args.items[0]["Connected"].Bool();
        bus->Call(kBluez, info_.path, kDevice1, "Connect");
        for (int waited = 0; waited < kResolveMs; waited += kResolveStepMs) {
            progress.SetPercent(100.0 * waited / kResolveMs);
            if (!progress.Pause(kResolveStepMs)) break;
            props = DeviceProperties(*bus, info_.path);
            if (!props || props.args.items.empty()) break;
            now = ReadDevice(info_.path, props.args.items[0]);
            if (!now.uuids.empty() || now.servicesResolved) break;
        }
        if (!wasConnected) bus->Call(kBluez, info_.path, kDevice1, "Disconnect");
    }
    info_ = std::move(now);
    identity_ = IdentityOf(info_);
    services_ = ServicesOf(info_.uuids);
    progress.SetPercent(100);
    return result::kOk;
}

LONG BluetoothDevice::Connect(LONG, Progress& progress) {
    progress.SetPhase(phase::kConnect);
    if (ftp_.Open(info_.address, "ftp", progress) != result::kOk) return result::kConnectionFailed;
    connected_ = true;
    progress.SetPercent(50);
    progress.SetPhase(phase::kHandshake);
    levelNames_.clear();
    const LONG listed = Refresh();
    progress.SetPercent(100);
    return listed;
}

LONG BluetoothDevice::Disconnect(Progress& progress) {
    progress.SetPhase(phase::kDisconnect);
    open_.reset();
    ftp_.Close();
    connected_ = false;
    levelNames_.clear();
    items_ = std::make_shared<const std::vector<Item>>();
    progress.SetPercent(100);
    return result::kOk;
}

// OBEX file transfer does not tell a storage's size: one memory, sizes unknown.
std::vector<Memory> BluetoothDevice::Memories() const {
    if (!connected_) return {};
    return {Memory{kMemoryName, 0, 0}};
}

LONG BluetoothDevice::RecreateDatabase(Progress&) {
    return result::kOk;
}

LONG BluetoothDevice::Refused(const BusError& error, LONG otherwise) {
    // obexd names the OBEX response in its message ("Forbidden", "Not Found").
    reason_ = error.message.empty() ? error.name : error.name + ": " + error.message;
    if (!ftp_.IsOpen() || SessionLost(error)) {
        connected_ = false;
        return result::kConnectionFailed;
    }
    return ObexResult(error, otherwise);
}

LONG BluetoothDevice::TransferFailed() {
    reason_ = ftp_.IsOpen() ? "the transfer did not complete" : "the OBEX session has ended";
    if (!ftp_.IsOpen()) connected_ = false;
    return result::kTransferFailed;
}

LONG BluetoothDevice::Refresh() {
    const Reply reply = ftp_.Call(kFtp, "ListFolder");
    if (!reply || reply.args.items.empty()) return Refused(reply.error, result::kFailed);
    std::string path;
    for (const auto& name : levelNames_) path += "/" + name;
    std::vector<Item> items;
    for (const Value& entry : reply.args.items[0].items) {
        Item item;
        item.rawName = entry["Name"].Str();
        if (item.rawName.empty() || item.rawName == "." || item.rawName == "..") continue;
        item.displayName = fs::DisplayName(item.rawName);
        // The first "Type" is the element's (folder or file); a MIME type may follow.
        const std::string type = entry["Type"].Str();
        item.type = type == "folder" ? item::kFolder : item::kFile;
        item.size = item.type == item::kFolder ? 0 : entry["Size"].UInt();
        const Value* perm = entry.Find("User-perm");
        item.writable = perm == nullptr || perm->Str().find_first_of("Ww") != std::string::npos;
        item.modified = ParseStamp(entry["Modified"].Str());
        item.memoryType = kMemoryName;
        item.path = path + "/" + item.rawName;
        items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.type != b.type) return a.type == item::kFolder;
        return a.rawName < b.rawName;
    });
    items_ = std::make_shared<const std::vector<Item>>(std::move(items));
    return result::kOk;
}

LONG BluetoothDevice::GoToRoot() {
    const Reply reply = ftp_.Call(kFtp, "ChangeFolder", Strings("/"));
    if (!reply) return Refused(reply.error, result::kFailed);
    levelNames_.clear();
    return Refresh();
}

const Item* BluetoothDevice::At(size_t index, SHORT type) const {
    const auto& items = *items_;
    return index < items.size() && items[index].type == type ? &items[index] : nullptr;
}

LONG BluetoothDevice::GoDown(size_t index) {
    const Item* folder = At(index, item::kFolder);
    // A name from the phone that is not one plain element would move the
    // session somewhere else than the level the component shows.
    if (folder == nullptr || !fs::IsPlainName(folder->rawName)) return result::kInvalidValue;
    const std::string name = folder->rawName;
    const Reply reply = ftp_.Call(kFtp, "ChangeFolder", Strings(name));
    if (!reply) return Refused(reply.error, result::kFailed);
    levelNames_.push_back(name);
    return Refresh();
}

LONG BluetoothDevice::GoUp() {
    if (levelNames_.empty()) return result::kFailed;
    const Reply reply = ftp_.Call(kFtp, "ChangeFolder", Strings(".."));
    if (!reply) return Refused(reply.error, result::kFailed);
    levelNames_.pop_back();
    return Refresh();
}

bool BluetoothDevice::Exists(const std::string& name) const {
    return std::any_of(items_->begin(), items_->end(),
                       [&name](const Item& i) { return i.rawName == name; });
}

LONG BluetoothDevice::CreateFolder(const std::string& name) {
    if (!fs::IsPlainName(name)) return result::kBadFolderName;
    if (Exists(name)) return result::kAlreadyExists;
    // The phone makes the new folder its current one (OBEX SETPATH with create).
    const Reply reply = ftp_.Call(kFtp, "CreateFolder", Strings(name));
    if (!reply) return Refused(reply.error, result::kBadFolderName);
    levelNames_.push_back(name);
    return Refresh();
}

LONG BluetoothDevice::Rename(size_t index, const std::string& name) {
    if (index >= items_->size() || !fs::IsPlainName(name)) return result::kInvalidValue;
    const std::string from = (*items_)[index].rawName;
    if (!fs::IsPlainName(from)) return result::kInvalidValue;
    if (Exists(name)) return result::kAlreadyExists;
    const Reply reply = ftp_.Call(kFtp, "MoveFile", Strings(from, name));
    if (!reply) return Refused(reply.error, result::kInvalidValue);
    return Refresh();
}

LONG BluetoothDevice::Delete(size_t index, Progress& progress) {
    if (index >= items_->size()) return result::kInvalidValue;
    const std::string name = (*items_)[index].rawName;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    progress.SetPhase(phase::kDeleteData);
    const Reply reply = ftp_.Call(kFtp, "Delete", Strings(name));
    if (!reply) return Refused(reply.error, result::kDeleteFailed);
    progress.SetPercent(100);
    return Refresh();
}

// OBEX puts straight to the final name: the phone replaces a file of that
// name, and what it keeps of a failed put has that name. The listing is taken
// again right before, so a file saved on the phone since the last one (a
// photo just taken) is refused rather than replaced, and the clean-up after
// a failure only ever removes what this put made. A temporary name moved
// into place would close the gap for good, but most phones refuse
// MoveFile (OBEX's move action is a late addition), and their galleries
// would show the temporary name meanwhile.
LONG BluetoothDevice::Put(const std::string& localPath, const std::string& name,
                          Progress& progress) {
    if (const LONG listed = Refresh(); listed != result::kOk) return listed;
    if (Exists(name)) return result::kAlreadyExists;
    const auto outcome = ftp_.Transfer(kFtp, "PutFile", Strings(localPath, name), progress);
    if (outcome.code == result::kOk) return Refresh();
    if (outcome.refused) return Refused(outcome.refused, result::kTransferFailed);
    // The phone may keep what arrived of the file.
    if (ftp_.IsOpen()) {
        ftp_.Call(kFtp, "Delete", Strings(name));
        Refresh();
    }
    return TransferFailed();
}

LONG BluetoothDevice::CopyIn(const std::string& localPath, const std::string& name,
                             Progress& progress) {
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    const std::string source = LocalSource(localPath);
    if (source.empty()) return result::kOpenSourceFailed;
    if (Exists(name)) return result::kAlreadyExists;
    progress.SetPhase(phase::kSendData);
    return Put(source, name, progress);
}

std::string BluetoothDevice::Receive(const Item& item, Progress& progress, LONG& code) {
    code = result::kOk;
    if (!fs::IsPlainName(item.rawName)) {
        code = result::kOpenSourceFailed;
        return {};
    }
    const std::string staged = staging_.NewPath();
    if (staged.empty()) {
        code = result::kCreateDestinationFailed;
        return {};
    }
    const auto outcome = ftp_.Transfer(kFtp, "GetFile", Strings(staged, item.rawName), progress);
    if (outcome.code != result::kOk) {
        ::unlink(staged.c_str());
        code =
            outcome.refused ? Refused(outcome.refused, result::kTransferFailed) : TransferFailed();
        return {};
    }
    return staged;
}

LONG BluetoothDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    const Item* item = At(index, item::kFile);
    if (item == nullptr) return result::kOpenSourceFailed;
    progress.SetPhase(phase::kReceiveData);
    // The tester's folder is checked before the phone is asked for anything.
    const SplitPath local = Split(localPath);
    fs::UniqueFd folder(::open(local.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || local.name.empty()) return result::kCreateDestinationFailed;
    LONG code = result::kOk;
    const std::string staged = Receive(*item, progress, code);
    if (staged.empty()) return code;
    fs::UniqueFd source(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    ::unlink(staged.c_str());
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0) return result::kTransferFailed;
    fs::TempFile target(folder.get());
    if (!target.valid())
        return fs::WriteFailure(target.error()) == result::kMemoryFull
                   ? result::kMemoryFull
                   : result::kCreateDestinationFailed;
    Quiet quiet;  // the phone's part is done; the local copy is quick
    const LONG copied = fs::CopyData(source.get(), target.fd(), static_cast<uint64_t>(st.st_size),
                                     quiet, [] { return false; });
    if (copied != result::kOk) return copied;
    return target.Commit(local.name, true);
}

LONG BluetoothDevice::Send(const std::string& localPath, const std::string& name, LONG,
                           Progress& progress) {
    progress.SetPhase(phase::kSendName);
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    fs::UniqueFd source(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return result::kOpenSourceFailed;
    // Object push names the file by its own name: it goes out as a private
    // copy named as the tester chose.
    const std::string staged = staging_.NewPath(name);
    if (staged.empty()) return result::kCreateDestinationFailed;
    {
        fs::UniqueFd copy(
            ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.valid()) return result::kCreateDestinationFailed;
        Quiet quiet;
        const LONG copied =
            fs::CopyData(source.get(), copy.get(), static_cast<uint64_t>(st.st_size), quiet,
                         [] { return false; });
        if (copied != result::kOk || copy.Close() != 0) {
            ::unlink(staged.c_str());
            return copied != result::kOk ? copied : result::kWriteDestinationFailed;
        }
    }
    ObexClient opp;
    LONG sent = opp.Open(info_.address, "opp", progress);
    if (sent == result::kOk) {
        progress.SetPhase(phase::kSendData);
        const auto outcome = opp.Transfer(kOpp, "SendFile", Strings(staged), progress);
        sent =
            outcome.refused ? ObexResult(outcome.refused, result::kTransferFailed) : outcome.code;
        if (outcome.refused) reason_ = outcome.refused.name + ": " + outcome.refused.message;
        opp.Close();
    }
    ::unlink(staged.c_str());
    if (sent == result::kOk && connected_) Refresh();
    return sent;
}

LONG BluetoothDevice::OpenRead(size_t index) {
    Quiet quiet;
    return OpenReadWatched(index, quiet);
}

// The phone hands the file over whole: it is fetched into the staging folder
// here, and the blocks are read from there.
LONG BluetoothDevice::OpenReadWatched(size_t index, Progress& progress) {
    if (open_) return result::kCloseFileFirst;
    const Item* item = At(index, item::kFile);
    if (item == nullptr) return result::kOpenSourceFailed;
    progress.SetPhase(phase::kReceiveData);
    LONG code = result::kOk;
    auto file = std::make_unique<OpenFile>();
    file->staged = Receive(*item, progress, code);
    if (file->staged.empty()) return code;
    file->fd.reset(::open(file->staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file->fd.valid() || ::fstat(file->fd.get(), &st) != 0) return result::kOpenSourceFailed;
    file->name = item->rawName;
    file->size = static_cast<uint64_t>(st.st_size);
    file->atEnd = file->size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG BluetoothDevice::OpenWrite(const std::string& name, uint32_t size) {
    if (open_) return result::kCloseFileFirst;
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    if (Exists(name)) return result::kAlreadyExists;
    auto file = std::make_unique<OpenFile>();
    file->writing = true;
    file->staged = staging_.NewPath();
    if (file->staged.empty()) return result::kCreateDestinationFailed;
    file->fd.reset(
        ::open(file->staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file->fd.valid()) return result::kCreateDestinationFailed;
    file->name = name;
    file->size = size;
    file->atEnd = size == 0;
    open_ = std::move(file);
    return result::kOk;
}

LONG BluetoothDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    block.clear();
    if (!open_ || open_->writing) return result::kOpenFileFirst;
    if (open_->atEnd) return result::kOk;
    block.resize(kReadBlock);
    ssize_t n;
    do n = ::read(open_->fd.get(), block.data(), block.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        block.clear();
        return result::kTransferFailed;
    }
    block.resize(static_cast<size_t>(n));
    open_->done += static_cast<uint64_t>(n);
    open_->atEnd = n == 0 || open_->done >= open_->size;
    progress.SetPercent(open_->size ? 100.0 * open_->done / open_->size : 100.0);
    return result::kOk;
}

LONG BluetoothDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    if (!open_ || !open_->writing) return result::kOpenFileFirst;
    if (const int err = fs::WriteAll(open_->fd.get(), data, size)) return fs::WriteFailure(err);
    open_->done += size;
    open_->atEnd = open_->done >= open_->size;
    progress.SetPercent(open_->size ? 100.0 * open_->done / open_->size : 100.0);
    return result::kOk;
}

LONG BluetoothDevice::CloseFile(bool cancelled) {
    Quiet quiet;
    return CloseFileWatched(cancelled, quiet);
}

// A written file goes to the phone whole when it is closed.
LONG BluetoothDevice::CloseFileWatched(bool cancelled, Progress& progress) {
    if (!open_) return result::kOk;
    std::unique_ptr<OpenFile> file = std::move(open_);
    if (!file->writing) return result::kOk;
    // Only a whole file goes to the phone.
    if (file->done != file->size) return cancelled ? result::kOk : result::kTransferFailed;
    if (file->fd.Close() != 0) return result::kWriteDestinationFailed;
    progress.SetPhase(phase::kSendData);
    return Put(file->staged, file->name, progress);
}

LONG BluetoothDevice::FileState() const {
    if (!open_) return filestate::kClosed;
    return open_->atEnd ? filestate::kEnd : filestate::kMore;
}
}  // namespace tessaro::bt

#include "tessaro/bluetooth/BluetoothStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "tessaro/Codes.h"
#include "tessaro/bluetooth/Errors.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro::bt {
using kit::Outcome;

namespace {
constexpr const char* kFtp = "org.bluez.obex.FileTransfer1";
constexpr const char* kMemoryName = "Phone memory";

constexpr kit::Lack kLacks[] = {
    {kit::Ability::ReadPart, "OBEX has no partial read: a file comes over whole"},
    {kit::Ability::FreeSpace, "OBEX file transfer does not tell a storage's size"},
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
int64_t ParseStamp(const std::string& text) {
    std::tm tm{};
    if (text.size() < 15 || ::strptime(text.c_str(), "%Y%m%dT%H%M%S", &tm) == nullptr) return 0;
    const bool utc = text.size() > 15 && text[15] == 'Z';
    tm.tm_isdst = -1;
    const time_t seconds = utc ? ::timegm(&tm) : std::mktime(&tm);
    return seconds == -1 ? 0 : static_cast<int64_t>(seconds);
}

// The absolute path obexd is handed for a local file.
std::string Absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return !path.empty() && ::realpath(path.c_str(), resolved) ? std::string(resolved)
                                                               : std::string();
}
}  // namespace

std::span<const kit::Lack> BluetoothStorage::Lacks() const {
    return kLacks;
}

void BluetoothStorage::Clear() {
    reason_.clear();
    response_ = 0;
}

Outcome BluetoothStorage::Refused(const BusError& error) {
    // obexd names the OBEX response in its message ("Forbidden", "Not Found").
    reason_ = error.message.empty() ? error.name : error.name + ": " + error.message;
    if (!ftp_.IsOpen() || SessionLost(error)) {
        reason_ = "the phone went away (" + reason_ + ")";
        return Outcome::Gone;
    }
    response_ = ObexResult(error, 0);
    return Outcome::Refused;
}

Outcome BluetoothStorage::Broken(Progress& progress) {
    if (!ftp_.IsOpen()) {
        reason_ = "the phone went away";
        return Outcome::Gone;
    }
    if (progress.Cancelled()) return Outcome::Cancelled;
    reason_ = "the transfer broke off";
    return Outcome::Failed;
}

Outcome BluetoothStorage::Open(Progress& progress) {
    Clear();
    if (ftp_.Open(address_, "ftp", progress) != result::kOk) {
        reason_ = "no file-transfer session with " + address_;
        return Outcome::Failed;
    }
    current_.clear();
    return Outcome::Ok;
}

Outcome BluetoothStorage::Close() {
    ftp_.Close();
    current_.clear();
    return Outcome::Ok;
}

// One memory, its size unknown.
Outcome BluetoothStorage::Spaces(std::vector<kit::Space>& out) {
    out = {kit::Space{0, kMemoryName, 0, 0, 0, false}};
    return Outcome::Ok;
}

Outcome BluetoothStorage::Go(const std::vector<std::string>& path) {
    if (path == current_) return Outcome::Ok;
    const auto step = [this](const std::string& to) {
        const Reply reply = ftp_.Call(kFtp, "ChangeFolder", Strings(to));
        return reply ? Outcome::Ok : Refused(reply.error);
    };
    // One step down or up where it is one; else from the top.
    if (path.size() == current_.size() + 1 &&
        std::equal(current_.begin(), current_.end(), path.begin())) {
        if (const Outcome o = step(path.back()); o != Outcome::Ok) return o;
    } else if (path.size() + 1 == current_.size() &&
               std::equal(path.begin(), path.end(), current_.begin())) {
        if (const Outcome o = step(".."); o != Outcome::Ok) return o;
    } else {
        current_.clear();
        if (const Outcome o = step("/"); o != Outcome::Ok) return o;
        for (const std::string& name : path) {
            if (const Outcome o = step(name); o != Outcome::Ok) return o;
            current_.push_back(name);
        }
    }
    current_ = path;
    return Outcome::Ok;
}

Outcome BluetoothStorage::List(const kit::Place& folder, std::vector<kit::Entry>& out, Progress&) {
    Clear();
    if (const Outcome o = Go(folder.path); o != Outcome::Ok) return o;
    const Reply reply = ftp_.Call(kFtp, "ListFolder");
    if (!reply || reply.args.items.empty()) return Refused(reply.error);
    for (const Value& entry : reply.args.items[0].items) {
        kit::Entry e;
        e.name = entry["Name"].Str();
        // The first "Type" is the element's (folder or file); a MIME type may follow.
        e.folder = entry["Type"].Str() == "folder";
        e.size = e.folder ? 0 : entry["Size"].UInt();
        const Value* perm = entry.Find("User-perm");
        e.writable = perm == nullptr || perm->Str().find_first_of("Ww") != std::string::npos;
        e.modified = ParseStamp(entry["Modified"].Str());
        out.push_back(std::move(e));
    }
    return Outcome::Ok;
}

Outcome BluetoothStorage::Get(const kit::Place& folder, const kit::Entry& file, kit::Sink& sink,
                              Progress& progress) {
    Clear();
    if (const Outcome o = Go(folder.path); o != Outcome::Ok) return o;
    // obexd writes where it is told: into the private staging folder, then
    // the core's sink takes it.
    const std::string staged = staging_.NewPath();
    if (staged.empty()) {
        sink.Failed(EACCES);
        return Outcome::Local;
    }
    const auto outcome = ftp_.Transfer(kFtp, "GetFile", Strings(staged, file.name), progress);
    fs::UniqueFd from(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    ::unlink(staged.c_str());
    if (outcome.code != result::kOk)
        return outcome.refused ? Refused(outcome.refused) : Broken(progress);
    if (!from.valid()) return Broken(progress);
    std::vector<char> buffer(128 << 10);
    for (;;) {
        const ssize_t n = ::read(from.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Broken(progress);
        if (n == 0) return Outcome::Ok;
        if (!sink.Write(buffer.data(), static_cast<size_t>(n))) return Outcome::Local;
    }
}

// OBEX puts straight to the final name: the phone replaces a file of that
// name, and what it keeps of a failed put has that name. The folder is
// listed again right before, so a file saved on the phone since the last
// listing (a photo just taken) is refused rather than replaced; the core
// removes what a failed put left, and only what this put made. A temporary
// name moved into place would close the gap for good, but most phones refuse
// MoveFile (OBEX's move action is a late addition), and their galleries
// would show the temporary name meanwhile.
Outcome BluetoothStorage::Put(const kit::Place& folder, const std::string& name,
                              kit::Source& source, Progress& progress) {
    std::vector<kit::Entry> there;
    if (const Outcome o = List(folder, there, progress); o != Outcome::Ok) return o;
    for (const kit::Entry& e : there)
        if (e.name == name) return Outcome::Exists;
    const std::string path = Absolute(source.path());
    if (path.empty()) {
        source.Failed(ENOENT);
        return Outcome::Local;
    }
    const auto outcome = ftp_.Transfer(kFtp, "PutFile", Strings(path, name), progress);
    if (outcome.code == result::kOk) return Outcome::Ok;
    return outcome.refused ? Refused(outcome.refused) : Broken(progress);
}

Outcome BluetoothStorage::MakeFolder(const kit::Place& parent, const std::string& name) {
    Clear();
    if (const Outcome o = Go(parent.path); o != Outcome::Ok) return o;
    // The phone makes the new folder its current one (OBEX SETPATH with create).
    const Reply reply = ftp_.Call(kFtp, "CreateFolder", Strings(name));
    if (!reply) return Refused(reply.error);
    current_.push_back(name);
    return Outcome::Ok;
}

Outcome BluetoothStorage::Rename(const kit::Place& folder, const kit::Entry& entry,
                                 const std::string& name) {
    Clear();
    if (const Outcome o = Go(folder.path); o != Outcome::Ok) return o;
    const Reply reply = ftp_.Call(kFtp, "MoveFile", Strings(entry.name, name));
    return reply ? Outcome::Ok : Refused(reply.error);
}

Outcome BluetoothStorage::Remove(const kit::Place& folder, const kit::Entry& entry, Progress&) {
    Clear();
    if (const Outcome o = Go(folder.path); o != Outcome::Ok) return o;
    const Reply reply = ftp_.Call(kFtp, "Delete", Strings(entry.name));
    return reply ? Outcome::Ok : Refused(reply.error);
}
}  // namespace tessaro::bt

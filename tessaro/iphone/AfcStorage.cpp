#include "tessaro/iphone/AfcStorage.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tessaro/iphone/Errors.h"
#include "tessaro/iphone/NoSigpipe.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro::iphone {
namespace {
std::string PathOf(const kit::Place& place) {
    std::string path;
    for (const auto& part : place.path) path += "/" + part;
    return path.empty() ? "/" : path;
}

std::string Join(const kit::Place& place, const std::string& name) {
    std::string path = PathOf(place);
    if (path.back() != '/') path += '/';
    return path + name;
}

// AFC's key/value lists and name lists, freed as they go out of scope.
struct Strings {
    char** list = nullptr;
    ~Strings() {
        if (list != nullptr) afc_dictionary_free(list);
    }
};

struct FileInfo {
    bool folder = false;
    bool link = false;
    uint64_t size = 0;
    int64_t modified = 0;
};

afc_error_t Info(afc_client_t afc, const std::string& path, FileInfo& info) {
    Strings s;
    const afc_error_t err = afc_get_file_info(afc, path.c_str(), &s.list);
    if (err != AFC_E_SUCCESS) return err;
    for (char** kv = s.list; kv != nullptr && kv[0] != nullptr && kv[1] != nullptr; kv += 2) {
        const std::string key = kv[0];
        if (key == "st_ifmt") {
            info.folder = std::strcmp(kv[1], "S_IFDIR") == 0;
            info.link = std::strcmp(kv[1], "S_IFLNK") == 0;
        } else if (key == "st_size") {
            info.size = std::strtoull(kv[1], nullptr, 10);
        } else if (key == "st_mtime") {
            // AFC gives nanoseconds.
            info.modified = static_cast<int64_t>(std::strtoull(kv[1], nullptr, 10) / 1000000000ULL);
        }
    }
    return AFC_E_SUCCESS;
}

uint64_t DeviceNumber(afc_client_t afc, const char* key, afc_error_t& err) {
    char* value = nullptr;
    err = afc_get_device_info_key(afc, key, &value);
    const bool given = value != nullptr;
    const uint64_t n = given ? std::strtoull(value, nullptr, 10) : 0;
    std::free(value);
    if (err == AFC_E_SUCCESS && !given) err = AFC_E_INTERNAL_ERROR;
    return n;
}
}  // namespace

AfcStorage::AfcStorage(std::string udid, std::shared_ptr<Watch> watch)
    : udid_(std::move(udid)), watch_(std::move(watch)), detaches_(watch_->Detaches(udid_)) {}

AfcStorage::~AfcStorage() {
    Close();
}

kit::Outcome AfcStorage::Open(Progress& progress) {
    NoSigpipe guard;
    if (watch_->Detaches(udid_) != detaches_) {
        reason_ = "the phone was unplugged: plug it in again, then detect again";
        return kit::Outcome::Gone;
    }
    // A link that broke while usbmuxd kept the phone may open again.
    session_.reset();
    broken_ = false;
    std::string reason;
    progress.SetPercent(10);
    session_ = Session::Open(udid_, reason);
    if (!session_) {
        reason_ = reason;
        return Present() ? kit::Outcome::Refused : kit::Outcome::Gone;
    }
    reason_.clear();
    return kit::Outcome::Ok;
}

kit::Outcome AfcStorage::Close() {
    NoSigpipe guard;
    CloseReadHandle();
    session_.reset();
    return kit::Outcome::Ok;
}

bool AfcStorage::Present() const {
    return !broken_ && watch_->Detaches(udid_) == detaches_;
}

kit::Outcome AfcStorage::NotOpen() {
    reason_ = "no session with the phone";
    return kit::Outcome::Failed;
}

kit::Outcome AfcStorage::Failed(afc_error_t code, const std::string& doing) {
    const kit::Outcome outcome = AfcOutcome(code);
    if (outcome == kit::Outcome::Gone) broken_ = true;
    reason_ = std::string(AfcName(code)) + " (" + doing + ")";
    return outcome;
}

void AfcStorage::CloseReadHandle() {
    if (readHandle_ != 0 && session_ && !broken_) afc_file_close(session_->Afc(), readHandle_);
    readHandle_ = 0;
    readPath_.clear();
}

kit::Outcome AfcStorage::Spaces(std::vector<kit::Space>& out) {
    NoSigpipe guard;
    if (!session_) return NotOpen();
    afc_error_t err = AFC_E_SUCCESS;
    kit::Space space;
    space.id = 1;
    space.name = "Media storage";
    space.capacity = DeviceNumber(session_->Afc(), "FSTotalBytes", err);
    if (err != AFC_E_SUCCESS) return Failed(err, "reading the storage's size");
    space.freeBytes = DeviceNumber(session_->Afc(), "FSFreeBytes", err);
    if (err != AFC_E_SUCCESS) return Failed(err, "reading the storage's free space");
    out = {space};
    return kit::Outcome::Ok;
}

kit::Outcome AfcStorage::List(const kit::Place& folder, std::vector<kit::Entry>& out,
                              Progress& progress) {
    NoSigpipe guard;
    if (!session_) return NotOpen();
    CloseReadHandle();
    const std::string path = PathOf(folder);
    Strings names;
    if (const afc_error_t err = afc_read_directory(session_->Afc(), path.c_str(), &names.list);
        err != AFC_E_SUCCESS)
        return Failed(err, "listing " + path);
    std::vector<kit::Entry> entries;
    for (char** n = names.list; n != nullptr && *n != nullptr; ++n) {
        const std::string name = *n;
        if (name.empty() || name == "." || name == "..") continue;
        if (progress.Cancelled()) return kit::Outcome::Cancelled;
        // A name with a separator would address another object if asked
        // about: it is shown as it came, and the core never follows it.
        if (name.find('/') != std::string::npos) {
            kit::Entry e;
            e.name = name;
            entries.push_back(std::move(e));
            continue;
        }
        FileInfo info;
        const afc_error_t err = Info(session_->Afc(), Join(folder, name), info);
        if (err == AFC_E_OBJECT_NOT_FOUND) continue;  // gone since the folder was read
        if (err != AFC_E_SUCCESS) return Failed(err, "reading " + Join(folder, name));
        // Links are left out: on a phone they point into the system, outside
        // the media folder the storage is.
        if (info.link) continue;
        kit::Entry e;
        e.name = name;
        e.folder = info.folder;
        e.size = info.folder ? 0 : info.size;
        e.modified = info.modified;
        entries.push_back(std::move(e));
    }
    out = std::move(entries);
    return kit::Outcome::Ok;
}

kit::Outcome AfcStorage::Get(const kit::Place& folder, const kit::Entry& file, kit::Sink& sink,
                             Progress& progress) {
    NoSigpipe guard;
    if (!session_) return NotOpen();
    CloseReadHandle();
    const std::string path = Join(folder, file.name);
    afc_client_t afc = session_->Afc();
    uint64_t handle = 0;
    if (const afc_error_t err = afc_file_open(afc, path.c_str(), AFC_FOPEN_RDONLY, &handle);
        err != AFC_E_SUCCESS)
        return Failed(err, "opening " + path);
    std::vector<char> block(progress.BlockSize(kBlockBytes));
    uint64_t total = 0;
    kit::Outcome outcome = kit::Outcome::Ok;
    while (true) {
        uint32_t got = 0;
        const afc_error_t err =
            afc_file_read(afc, handle, block.data(), static_cast<uint32_t>(block.size()), &got);
        if (err != AFC_E_SUCCESS) {
            outcome = Failed(err, "reading " + path);
            break;
        }
        if (got == 0) break;
        if (!sink.Write(block.data(), got)) {
            outcome = kit::Outcome::Local;
            break;
        }
        total += got;
        if (!progress.Moved(got)) {
            outcome = kit::Outcome::Cancelled;
            break;
        }
    }
    // A read cut by an unplug can answer success with a full count of bytes
    // that are not the file's: only a close that succeeds, and a count that
    // matches the file, make the copy good.
    const afc_error_t closed = broken_ ? AFC_E_MUX_ERROR : afc_file_close(afc, handle);
    if (outcome != kit::Outcome::Ok) return outcome;
    if (closed != AFC_E_SUCCESS) return Failed(closed, "reading " + path);
    if (!Present()) return Failed(AFC_E_MUX_ERROR, "reading " + path);
    if (total != file.size) {
        reason_ = "the phone gave " + std::to_string(total) + " bytes of " + path + ", not " +
                  std::to_string(file.size);
        return kit::Outcome::Failed;
    }
    return kit::Outcome::Ok;
}

kit::Outcome AfcStorage::ReadPart(const kit::Place& folder, const kit::Entry& file, uint64_t offset,
                                  uint32_t length, std::vector<uint8_t>& out) {
    NoSigpipe guard;
    if (!session_) return NotOpen();
    afc_client_t afc = session_->Afc();
    const std::string path = Join(folder, file.name);
    if (readPath_ != path || readHandle_ == 0) {
        CloseReadHandle();
        if (const afc_error_t err =
                afc_file_open(afc, path.c_str(), AFC_FOPEN_RDONLY, &readHandle_);
            err != AFC_E_SUCCESS) {
            readHandle_ = 0;
            return Failed(err, "opening " + path);
        }
        readPath_ = path;
    }
    if (const afc_error_t err =
            afc_file_seek(afc, readHandle_, static_cast<int64_t>(offset), SEEK_SET);
        err != AFC_E_SUCCESS)
        return Failed(err, "seeking in " + path);
    out.resize(length);
    uint32_t filled = 0;
    while (filled < length) {
        uint32_t got = 0;
        const afc_error_t err = afc_file_read(
            afc, readHandle_, reinterpret_cast<char*>(out.data()) + filled, length - filled, &got);
        if (err != AFC_E_SUCCESS) return Failed(err, "reading " + path);
        if (got == 0) break;
        filled += got;
    }
    out.resize(filled);
    // The same trap as a whole read: bytes read across an unplug are not data.
    if (!Present()) return Failed(AFC_E_MUX_ERROR, "reading " + path);
    return kit::Outcome::Ok;
}

kit::Outcome AfcStorage::Put(const kit::Place& folder, const std::string& name, kit::Source& source,
                             Progress& progress) {
    NoSigpipe guard;
    if (!session_) return NotOpen();
    CloseReadHandle();
    afc_client_t afc = session_->Afc();
    const std::string target = Join(folder, name);
    // The core hides such names from listings and removes old ones, so an
    // upload cut by an unplug leaves nothing the tester sees.
    const std::string temporary = Join(folder, fs::TemporaryName());
    uint64_t handle = 0;
    if (const afc_error_t err = afc_file_open(afc, temporary.c_str(), AFC_FOPEN_WRONLY, &handle);
        err != AFC_E_SUCCESS)
        return Failed(err, "creating " + temporary);
    std::vector<char> block(progress.BlockSize(kBlockBytes));
    kit::Outcome outcome = kit::Outcome::Ok;
    while (true) {
        const ptrdiff_t got = source.Read(block.data(), block.size());
        if (got < 0) {
            outcome = kit::Outcome::Local;
            break;
        }
        if (got == 0) break;
        uint32_t written = 0;
        const afc_error_t err =
            afc_file_write(afc, handle, block.data(), static_cast<uint32_t>(got), &written);
        if (err != AFC_E_SUCCESS) {
            outcome = Failed(err, "writing " + target);
            break;
        }
        if (written != static_cast<uint32_t>(got) || !Present()) {
            outcome = Failed(AFC_E_MUX_ERROR, "writing " + target);
            break;
        }
        if (!progress.Moved(static_cast<uint64_t>(got))) {
            outcome = kit::Outcome::Cancelled;
            break;
        }
    }
    if (!broken_) {
        const afc_error_t closed = afc_file_close(afc, handle);
        if (outcome == kit::Outcome::Ok && closed != AFC_E_SUCCESS)
            outcome = Failed(closed, "writing " + target);
    }
    if (outcome == kit::Outcome::Ok) {
        // The name was free when the copy began; a file that took it since is
        // not this copy's to replace (AFC's rename would).
        FileInfo info;
        const afc_error_t there = Info(afc, target, info);
        if (there == AFC_E_SUCCESS) {
            reason_ = target + " appeared on the phone during the copy";
            outcome = kit::Outcome::Exists;
        } else if (there != AFC_E_OBJECT_NOT_FOUND) {
            outcome = Failed(there, "checking " + target);
        } else if (const afc_error_t err = afc_rename_path(afc, temporary.c_str(), target.c_str());
                   err != AFC_E_SUCCESS) {
            outcome = Failed(err, "renaming the copy to " + target);
        } else {
            return kit::Outcome::Ok;
        }
    }
    // Nothing of a failed copy stays; on a phone that went away, the core
    // removes the temporary file when it next lists the folder.
    if (!broken_ && Present()) afc_remove_path(afc, temporary.c_str());
    return outcome;
}

kit::Outcome AfcStorage::MakeFolder(const kit::Place& parent, const std::string& name) {
    NoSigpipe guard;
    if (!session_) return NotOpen();
    const std::string path = Join(parent, name);
    if (const afc_error_t err = afc_make_directory(session_->Afc(), path.c_str());
        err != AFC_E_SUCCESS)
        return Failed(err, "making " + path);
    return kit::Outcome::Ok;
}

kit::Outcome AfcStorage::Rename(const kit::Place& folder, const kit::Entry& entry,
                                const std::string& name) {
    NoSigpipe guard;
    if (!session_) return NotOpen();
    CloseReadHandle();
    const std::string from = Join(folder, entry.name);
    const std::string to = Join(folder, name);
    if (const afc_error_t err = afc_rename_path(session_->Afc(), from.c_str(), to.c_str());
        err != AFC_E_SUCCESS)
        return Failed(err, "renaming " + from);
    return kit::Outcome::Ok;
}

kit::Outcome AfcStorage::Remove(const kit::Place& folder, const kit::Entry& entry,
                                Progress& progress) {
    NoSigpipe guard;
    (void)progress;
    if (!session_) return NotOpen();
    CloseReadHandle();
    const std::string path = Join(folder, entry.name);
    // A folder goes with all it holds in one request, as the phone allows.
    const afc_error_t err = entry.folder
                                ? afc_remove_path_and_contents(session_->Afc(), path.c_str())
                                : afc_remove_path(session_->Afc(), path.c_str());
    if (err != AFC_E_SUCCESS) return Failed(err, "removing " + path);
    return kit::Outcome::Ok;
}

kit::Outcome AfcStorage::Inbox(kit::Place& where) {
    NoSigpipe guard;
    if (!session_) return NotOpen();
    where = kit::Place{1, 0, {"Downloads"}};
    // A phone has its Downloads folder; one that lost it gets it back.
    if (const afc_error_t err = afc_make_directory(session_->Afc(), "/Downloads");
        err != AFC_E_SUCCESS)
        return Failed(err, "making /Downloads");
    return kit::Outcome::Ok;
}
}  // namespace tessaro::iphone

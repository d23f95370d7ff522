/*
 * Puts the conformance suite's devices on storage the suite can reach from both ends. A rig's
 * constructor builds the storage, Open gives a driver on it, and AddFile, Read, Remove and Names
 * work on that same storage without going through the driver. The folder-based rigs share this
 * access through root_, which the derived constructors fill or point elsewhere. The MTP rig shares
 * its library and phone objects with the device it opens, and locks the phone's mutex wherever it
 * touches the phone's fields directly.
 */
#include "tests/tessaro/conformance/Rigs.h"

#include <algorithm>
#include <fstream>

#include "tessaro/Codes.h"
#include "tessaro/bluetooth/Driver.h"
#include "tessaro/folder/Driver.h"
#include "tessaro/ipod/Driver.h"
#include "tessaro/mtp/Driver.h"
#include "tools/ipod/IpodMaker.h"

namespace conformance {
namespace stdfs = std::filesystem;
using namespace tessaro;

namespace {
// Empty parts are dropped, so "" and "/" give no parts and "a//b/" gives a and b. For "Music/" the
// second pass starts at 6, which equals the size: substr still accepts that position and gives an
// empty part, which is left out.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        // Without a further slash the length is npos, which makes substr take the rest of the
        // path.
        const std::string part = path.substr(at, slash == std::string::npos ? slash : slash - at);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return parts;
}

// The list file goes beside the storage folder rather than into it, so Names does not meet it
// among the device's files.
DeviceSpec SpecOf(const stdfs::path& folder, const stdfs::path& side, LONG category) {
    DeviceSpec spec;
    spec.identity.name = "Conformance device";
    spec.identity.connection = connection::kUsbMassStorage;
    spec.identity.category = category;
    spec.identity.services = services::kFileTransfer;
    spec.folder = folder;
    spec.listFile = side / "MobileList.log";
    return spec;
}
// What the drivers take of the process: here only a staging folder of the
// rig's own, so nothing a test stages lands outside it.
tessaro::Environment SideEnvironment(const stdfs::path& side) {
    tessaro::Environment env;
    env.stagingRoot = side;
    return env;
}
}  // namespace

// side_ is declared before root_ in the class, so the temporary folder exists by the time root_ is
// derived from it.
FolderRig::FolderRig() : root_(side_.path() / "storage") {
    stdfs::create_directory(root_);
}

std::unique_ptr<Device> FolderRig::Open() {
    return folder::Open(SideEnvironment(side_.path()),
                        SpecOf(root_, side_.path(), category::kFlashCard));
}

// The cast is unchecked: the device must be a kit::StorageDevice, as one from this rig's own Open.
// BluetoothRig inherits this method, so the same holds for its devices.
const kit::Storage* FolderRig::Seam(Device& device) const {
    return &static_cast<kit::StorageDevice&>(device).Seam();
}

// Folders missing on the way are made first. A modified of 0 leaves the file with the time of its
// writing.
void FolderRig::AddFile(const std::string& path, const std::string& data, int64_t modified) {
    const stdfs::path file = root_ / path;
    stdfs::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement. The time must be set after
    // that, since a later flush would replace it with the current time.
    std::ofstream(file, std::ios::binary) << data;
    if (modified != 0) {
        // The file clock may count from another epoch than the Unix seconds given, so the time is
        // converted and not just cast.
        const auto when = std::chrono::file_clock::from_sys(
            std::chrono::sys_seconds(std::chrono::seconds(modified)));
        stdfs::last_write_time(file, when);
    }
}

// An absent file gives nullopt, while an empty one gives an empty string.
std::optional<std::string> FolderRig::Read(const std::string& path) {
    std::ifstream in(root_ / path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FolderRig::Remove(const std::string& path) {
    stdfs::remove(root_ / path);
}

// With the error code passed, a folder that cannot be opened gives an iterator already at its end,
// and so an empty list. The names are sorted because directory order is unspecified.
std::vector<std::string> FolderRig::Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(root_ / folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One rename takes the whole tree from under the driver at once. It stays inside side_, so it is
// still removed with the temporary folder.
void FolderRig::Unplug() {
    stdfs::rename(root_, side_.path() / "pulled");
}

// The limit is 65536 bytes, the same figure Block() returns, and its guard object lives until the
// last copy of the pointer is dropped.
std::shared_ptr<void> FolderRig::Full() {
    // In this process only the device's side writes during a copy to it.
    return std::make_shared<FileSizeLimit>(64 << 10);
}

// An empty view means the event can be provoked; any text is the reason it cannot.
std::string_view FolderRig::CannotProvoke(Provoke what) const {
    switch (what) {
        case Provoke::GoneMidListing:
            return "a folder is read in one go by the kernel: nothing happens in its middle";
        case Provoke::HostileNames:
            return "a folder's names are plain file names by construction";
        case Provoke::FullDevice:
        case Provoke::BigCopies:
            return {};
    }
    return {};
}

// The base constructor has already made root_, which is filled here as an iPod.
IpodFolderRig::IpodFolderRig() {
    ipodmaker::MakeIpod(root_, "MA450", "Conformance iPod");
}

std::unique_ptr<Device> IpodFolderRig::Open() {
    return ipod::Open(SideEnvironment(side_.path()),
                      SpecOf(root_, side_.path(), category::kAppleIpod));
}

// The iPod serves its folder mode through a folder device of its own, with
// nothing it cannot do.
const kit::Storage* IpodFolderRig::Seam(Device&) const {
    return nullptr;
}

BluetoothRig::BluetoothRig() : bluez_(std::make_unique<BluezRig>(side_.path())) {
    bluez_->AddAdapter("hci0");
    path_ = bluez_->AddDevice("hci0", "11:22:33:44:55:66", "Conformance phone");
    bluez_->SetClass(path_, 0x5A020C);
    bluez_->SetUuids(path_, {kObjectPushUuid, kFileTransferUuid});
    // From here the inherited AddFile, Read, Remove and Names work on the phone's folder instead
    // of the one the base constructor made.
    root_ = bluez_->Phone();
}

std::unique_ptr<Device> BluetoothRig::Open() {
    Quiet quiet;
    auto found = bt::Search(0, quiet, 0, 100);
    // The match is on the path AddDevice returned, not on the display name. The device is moved
    // out of the result, and the others are destroyed with it.
    for (auto& device : found.devices)
        if (device->Info().path == path_) return std::move(device);
    return nullptr;
}

void BluetoothRig::Unplug() {
    bluez_->Vanish();
}

void BluetoothRig::AddHostile() {
    // The names are put into the listing rather than made as files, since a folder cannot hold a
    // name that is empty or has a slash in it.
    for (const char* name : {"../escape.txt", "a/b.txt", "..", ""}) bluez_->AddListed("file", name);
}

std::string_view BluetoothRig::CannotProvoke(Provoke what) const {
    switch (what) {
        case Provoke::GoneMidListing:
            return "the mocked obexd answers a listing in one message";
        case Provoke::FullDevice:
            return "the mocked obexd writes to a folder of this machine; a full phone answers "
                   "with OBEX's own code";
        case Provoke::BigCopies:
            return "the mocked obexd moves a few hundred kilobytes a second";
        case Provoke::HostileNames:
            return {};
    }
    return {};
}

FakeMtpRig::FakeMtpRig() : phone_(library_->Add()) {
    // The ull is needed: 64 << 30 is 68719476736, more than a 32-bit int holds.
    storage_ = phone_->AddStorage("Internal shared storage", 64ull << 30, 40ull << 30);
}

std::unique_ptr<Device> FakeMtpRig::Open() {
    return std::make_unique<mtp::MtpDevice>(library_, phone_->raw,
                                            mtp::IdentityOf(phone_->raw, &phone_->info),
                                            side_.path() / "MobileList.log");
}

const kit::Storage* FakeMtpRig::Seam(Device& device) const {
    return &static_cast<kit::StorageDevice&>(device).Seam();
}

// Walks down from the top one part at a time, so an empty path gives kTop itself. With Music
// present and Rock not, "Music/Rock" adds Rock under Music when make is set, and gives nullopt
// otherwise. With make set the result therefore has a value, which AddFile relies on.
std::optional<uint32_t> FakeMtpRig::FolderOf(const std::string& folder, bool make) {
    uint32_t parent = fake::kTop;
    for (const std::string& part : Split(folder)) {
        auto found = phone_->Find(storage_, parent, part);
        if (!found && !make) return std::nullopt;
        parent = found ? *found : phone_->AddFolder(storage_, parent, part);
    }
    return parent;
}

// "a/b/c.mp3" becomes folder "a/b" and name "c.mp3"; a path without a slash goes to the top.
void FakeMtpRig::AddFile(const std::string& path, const std::string& data, int64_t modified) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    phone_->AddFile(storage_, *FolderOf(folder, true), name, data, modified);
}

std::optional<std::string> FakeMtpRig::Read(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto folder = FolderOf(slash == std::string::npos ? "" : path.substr(0, slash), false);
    if (!folder) return std::nullopt;
    const auto id =
        phone_->Find(storage_, *folder, slash == std::string::npos ? path : path.substr(slash + 1));
    if (!id) return std::nullopt;
    return phone_->Get(*id)->data;
}

// The path must name an object the phone holds.
void FakeMtpRig::Remove(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto folder = FolderOf(slash == std::string::npos ? "" : path.substr(0, slash), false);
    const auto id =
        phone_->Find(storage_, *folder, slash == std::string::npos ? path : path.substr(slash + 1));
    std::lock_guard lock(phone_->mutex);
    phone_->objects.erase(*id);
}

std::vector<std::string> FakeMtpRig::Names(const std::string& folder) {
    const auto id = FolderOf(folder, false);
    if (!id) return {};
    auto names = phone_->Names(storage_, *id);
    std::sort(names.begin(), names.end());
    return names;
}

void FakeMtpRig::Unplug() {
    std::lock_guard lock(phone_->mutex);
    phone_->present = false;
}

std::shared_ptr<void> FakeMtpRig::Full() {
    {
        std::lock_guard lock(phone_->mutex);
        phone_->breakAt = 100000;
        phone_->breakWith = fake::Ptp(0x200C, "Store Full");
    }
    // A shared_ptr runs its deleter even when it holds a null pointer, so dropping the last copy
    // lifts the break. The pointer itself tests as false all the same. The deleter keeps its own
    // share of the phone, which therefore outlives the rig if need be.
    return std::shared_ptr<void>(nullptr, [phone = phone_](void*) {
        std::lock_guard lock(phone->mutex);
        phone->breakAt.reset();
    });
}

void FakeMtpRig::GoneInNextListing() {
    std::lock_guard lock(phone_->mutex);
    // The hook is stored in the phone itself, so it captures a raw pointer: a shared one would
    // make the phone own itself and never be freed. It runs after the outer lock is gone and so
    // takes the mutex on its own.
    phone_->onList = [phone = phone_.get()] {
        std::lock_guard inner(phone->mutex);
        phone->present = false;
    };
}

void FakeMtpRig::AddHostile() {
    // The names go straight to the phone, because this rig's own AddFile would split them:
    // "a/b.txt" would become a plain b.txt in a folder a.
    for (const char* name : {"../escape.txt", "a/b.txt", "..", ""})
        phone_->AddFile(storage_, fake::kTop, name, "hostile");
}
}  // namespace conformance

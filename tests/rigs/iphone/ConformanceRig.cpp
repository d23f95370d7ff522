#include "tests/rigs/iphone/ConformanceRig.h"

#include <sys/time.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "tessaro/iphone/Driver.h"
#include "tessaro/shared/StorageDevice.h"

namespace conformance {
namespace stdfs = std::filesystem;

IphoneRig::IphoneRig() {
    // The client writes to sockets an unplugged phone has cut.
    std::signal(SIGPIPE, SIG_IGN);
    phone_ = std::make_unique<phonerig::Rig>(side_.path());
}

std::unique_ptr<tessaro::Device> IphoneRig::Open() {
    Watch progress;
    auto found = tessaro::iphone::Search(progress, side_.path() / "MobileList.log", 0, 100);
    // Exactly one phone is expected; none or several gives null.
    if (found.devices.size() != 1) return nullptr;
    return std::move(found.devices.front());
}

const tessaro::kit::Storage* IphoneRig::Seam(tessaro::Device& device) const {
    auto* core = dynamic_cast<tessaro::kit::StorageDevice*>(&device);
    return core != nullptr ? &core->Seam() : nullptr;
}

void IphoneRig::AddFile(const std::string& path, const std::string& data, int64_t modified) {
    const stdfs::path file = phone_->Folder() / path;
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << data;
    // A modified of 0 leaves the time of writing in place.
    if (modified != 0) {
        const timeval times[2] = {{static_cast<time_t>(modified), 0},
                                  {static_cast<time_t>(modified), 0}};
        ::utimes(file.c_str(), times);
    }
}

std::optional<std::string> IphoneRig::Read(const std::string& path) {
    std::ifstream in(phone_->Folder() / path, std::ios::binary);
    // A missing file gives nullopt, an empty one an empty string.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void IphoneRig::Remove(const std::string& path) {
    std::error_code ec;
    stdfs::remove_all(phone_->Folder() / path, ec);
}

std::vector<std::string> IphoneRig::Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a missing folder gives an empty list instead of an exception.
    for (const auto& e : stdfs::directory_iterator(phone_->Folder() / folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void IphoneRig::Unplug() {
    phone_->Unplug();
}

std::shared_ptr<void> IphoneRig::Full() {
    phone_->Set(0, "free", "0");
    phonerig::Rig* phone = phone_.get();
    // The pointer held is null, yet the deleter still runs when the last copy goes, and that frees
    // the space again. It keeps a plain pointer to the rig, so the guard must go before the rig
    // does.
    return std::shared_ptr<void>(nullptr, [phone](void*) { phone->Set(0, "free", "1000000000"); });
}

void IphoneRig::GoneInNextListing() {
    phone_->Set(0, "unplug_after_infos", "0");
}

void IphoneRig::AddHostile() {
    phone_->Set(0, "hostile", R"({"": {"../escape.txt": 7, "a/b.txt": 7, "..": 7, "": 7}})");
}
}  // namespace conformance

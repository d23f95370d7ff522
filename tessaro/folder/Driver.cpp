#include "tessaro/folder/Driver.h"

#include <algorithm>
#include <cctype>

#include "tessaro/Codes.h"
#include "tessaro/folder/FolderStorage.h"

namespace tessaro {
FolderDevice::FolderDevice(DeviceSpec spec)
    : kit::StorageDevice(std::make_unique<folder::FolderStorage>(spec), spec.identity,
                         spec.listFile),
      folder_(spec.folder) {}

namespace folder {
namespace {
// Top folders that players and cards write at their root, and the category
// each one names; compared without case, as their FAT drives are.
struct Layout {
    const char* topFolder;
    LONG category;
};
constexpr Layout kLayouts[] = {
    {"PSP", category::kPlayStationPortable},
    {"BLACKBERRY", category::kBlackBerryCard},
};

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
}  // namespace

std::optional<Recognised> Recognise(const std::filesystem::path& folder) {
    Recognised what;
    what.category = category::kFlashCard;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        const std::string name = Upper(it->path().filename().string());
        for (const Layout& layout : kLayouts)
            if (name == layout.topFolder) what.category = layout.category;
    }
    return what;
}

std::unique_ptr<Device> Open(const Environment&, DeviceSpec spec) {
    return std::make_unique<FolderDevice>(std::move(spec));
}

const DriverTable kDriver{kDriverAbi, "folder", nullptr, &Recognise, &Open};
}  // namespace folder
}  // namespace tessaro

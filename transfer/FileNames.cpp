/*
 * Edits save names in place, keeping them within the byte limit and free of characters that
 * Windows rejects.
 */
#include "transfer/FileNames.h"

#include <algorithm>

#include "platform/win/Text.h"

namespace transfer {
namespace {
constexpr std::string_view kForbidden = "\\/:?*\"<>|";
}  // namespace

void CleanFileName(std::string& saveName) {
    if (!saveName.empty() && saveName.front() == ' ') saveName.front() = '_';
    std::replace_if(
        saveName.begin(), saveName.end(),
        [](char c) { return kForbidden.find(c) != std::string_view::npos; }, '_');
}

void AppendExtension(std::string& saveName, std::string_view extension) {
    extension = win::CutAtCharacter(extension, kExtensionMax);
    // A 258-byte name with a 4-byte extension is cut to at most 255 bytes, giving 259 at most.
    if (saveName.size() + extension.size() > kSaveNameMax)
        saveName.resize(win::CutAtCharacter(saveName, kSaveNameMax - extension.size()).size());
    saveName.append(extension);
}
}  // namespace transfer

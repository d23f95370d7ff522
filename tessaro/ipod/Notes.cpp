// The Notes folder of an iPod: plain files served as a folder, listed after
// the playlists and albums at the top level of a mode with texts.
#include "tessaro/Codes.h"
#include "tessaro/ipod/IpodDevice.h"

namespace tessaro::ipod {
void IpodDevice::ListNotes(Listing& listing) {
    if (!(mode_ & kTexts) || !folders_) return;
    folders_->GoToRoot();
    const auto notes = folders_->Items();
    for (size_t i = 0; i < notes->size(); ++i) listing.Add((*notes)[i], {Ref::kNote, nullptr, i});
}

LONG IpodDevice::CreateNotesFolder(const std::string& name) {
    const LONG made = folders_->CreateFolder(name);
    return made == result::kOk ? List() : made;
}

LONG IpodDevice::AddNote(const std::string& localPath, const std::string& name,
                         Progress& progress) {
    FolderDevice notes([&] {
        DeviceSpec spec = spec_;
        spec.folder = spec_.folder / kNotesFolder;
        spec.inbox.clear();
        return spec;
    }());
    return notes.Send(localPath, name, kFolders, progress);
}
}  // namespace tessaro::ipod

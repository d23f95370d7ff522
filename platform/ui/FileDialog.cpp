#include "platform/ui/FileDialog.h"

#include <filesystem>

#include "platform/ui/Backend.h"

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName,
                         DWORD flags, const char* filter, CWnd* parent)
    : open_(openFileDialog),
      defaultExtension_(defaultExtension ? defaultExtension : ""),
      initialFileName_(fileName ? fileName : ""),
      filter_(filter ? filter : ""),
      parent_(parent) {
    m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
    return ui::CurrentBackend().RunFileDialog(*this);
}

std::string CFileDialog::GetFileName() const {
    return std::filesystem::path(pathName_).filename().string();
}

/*
 * Keeps the settings of a file dialog, hands itself to the backend to be shown, and gives back the
 * path the backend stores.
 */
#include "platform/ui/FileDialog.h"

#include <filesystem>

#include "platform/ui/Backend.h"
#include "platform/ui/WinApp.h"

// Null strings become empty ones, since std::string cannot be built from null.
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
    // Asked for by a handler of a window that was closed meanwhile: not shown.
    CWnd* owner = parent_ ? parent_ : (AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr);
    // Answers like a user's cancel, so callers need no extra case.
    if (ui::OwnerHasEnded(owner)) return IDCANCEL;
    return ui::CurrentBackend().RunFileDialog(*this);
}

std::string CFileDialog::GetFileName() const {
    // Gives "a.txt" for "/tmp/a.txt", and an empty string before a path is stored.
    return std::filesystem::path(pathName_).filename().string();
}

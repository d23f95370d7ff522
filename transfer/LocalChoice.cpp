/*
 * Asks the tester for local paths through modal dialogs and hands back plain strings, opening no
 * file itself. A caller that saves runs the save dialog first and then the replace question on its
 * result; a refusal at either step means stopping before the local file is touched.
 */
#include "transfer/LocalChoice.h"

#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace transfer {
namespace {
// The dialog's own overwrite question stays off: the handler asks after it.
constexpr DWORD kOpenFlags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
constexpr DWORD kSaveFlags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
// Pins the combined flag values, so changing either set fails the build until this line is changed
// too.
static_assert(kOpenFlags == 8392712 && kSaveFlags == 2056);
constexpr const char* kAllFiles = "All files (*.*)|*.*|";
}  // namespace

std::optional<LocalFile> ChooseFileToSend(CWnd* parent) {
    CFileDialog dlg(TRUE, nullptr, nullptr, kOpenFlags, "", parent);
    dlg.m_ofn.lpstrTitle = "Open file to send on mobile device";
    if (dlg.DoModal() != IDOK) return std::nullopt;
    return LocalFile{dlg.GetPathName(), dlg.GetFileName()};
}

std::optional<std::string> ChooseSavePath(CWnd* parent, const std::string& saveName) {
    CFileDialog dlg(FALSE, nullptr, saveName.c_str(), kSaveFlags, kAllFiles, parent);
    dlg.m_ofn.lpstrTitle = "Open folder to save file";
    if (dlg.DoModal() != IDOK) return std::nullopt;
    return dlg.GetPathName();
}

bool ConfirmReplace(const std::string& path) {
    // A folder of that name counts as existing as well.
    if (!PathFileExistsW(win::Widen(path).c_str())) return true;
    return AfxMessageBox("This file already exists. Replace this file?",
                         MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}
}  // namespace transfer

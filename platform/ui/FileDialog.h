#pragma once
#include <string>

#include "platform/ui/Defs.h"

class CWnd;

constexpr DWORD OFN_READONLY = 0x1;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_NOCHANGEDIR = 0x8;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
constexpr DWORD OFN_ENABLESIZING = 0x800000;

// The part of the dialog's record that a caller may change before DoModal.
struct OPENFILENAMEA {
    const char* lpstrTitle = nullptr;  // null: the backend's own title
    DWORD Flags = 0;
};

// The common open and save dialogs. The filter is the "Text|*.txt|All|*.*||"
// form; the chosen path is read back with GetPathName after IDOK.
class CFileDialog {
  public:
    CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr,
                const char* fileName = nullptr, DWORD flags = OFN_HIDEREADONLY,
                const char* filter = nullptr, CWnd* parent = nullptr);

    INT_PTR DoModal();
    OPENFILENAMEA m_ofn;
    std::string GetPathName() const { return pathName_; }
    std::string GetFileName() const;

    bool IsOpenDialog() const { return open_; }
    const std::string& DefaultExtension() const { return defaultExtension_; }
    const std::string& InitialFileName() const { return initialFileName_; }
    DWORD Flags() const { return m_ofn.Flags; }
    std::string Title() const { return m_ofn.lpstrTitle ? m_ofn.lpstrTitle : ""; }
    const std::string& Filter() const { return filter_; }
    CWnd* Parent() const { return parent_; }
    // For backends: the path the user chose.
    void SetPathName(const std::string& path) { pathName_ = path; }

  private:
    bool open_;
    std::string defaultExtension_;
    std::string initialFileName_;
    std::string filter_;
    CWnd* parent_;
    std::string pathName_;
};

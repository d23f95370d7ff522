#pragma once
#include <string>

#include "platform/ui/Defs.h"

class CWnd;

constexpr DWORD OFN_READONLY = 0x1;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;

// The common open and save dialogs. The filter is the "Text|*.txt|All|*.*||"
// form; the chosen path is read back with GetPathName after IDOK.
class CFileDialog {
  public:
    CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr,
                const char* fileName = nullptr, DWORD flags = OFN_HIDEREADONLY,
                const char* filter = nullptr, CWnd* parent = nullptr);

    INT_PTR DoModal();
    std::string GetPathName() const { return pathName_; }
    std::string GetFileName() const;

    bool IsOpenDialog() const { return open_; }
    const std::string& DefaultExtension() const { return defaultExtension_; }
    const std::string& InitialFileName() const { return initialFileName_; }
    DWORD Flags() const { return flags_; }
    const std::string& Filter() const { return filter_; }
    CWnd* Parent() const { return parent_; }
    // For backends: the path the user chose.
    void SetPathName(const std::string& path) { pathName_ = path; }

  private:
    bool open_;
    std::string defaultExtension_;
    std::string initialFileName_;
    DWORD flags_;
    std::string filter_;
    CWnd* parent_;
    std::string pathName_;
};

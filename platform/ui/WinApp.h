#pragma once
#include <string>

#include "platform/ui/Defs.h"

class CWnd;

// The application object. Its name, the caption of every message box, is the
// executable's file name without extension unless one is given.
class CWinApp {
  public:
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // A command no window handled comes here last, as commands are routed;
    // true when the application's command table took it.
    virtual bool OnCmdMsg(UINT) { return false; }
    // The base application's Help handler.
    void OnHelp();
    const std::string& AppName() const { return appName_; }
    // Sets the application name when none was given (from the program's path).
    void SetAppNameFromPath(const std::string& executablePath);

    CWnd* m_pMainWnd = nullptr;

  private:
    std::string appName_;
    bool named_ = false;
};

CWinApp* AfxGetApp();
std::string AfxGetAppName();
void InitCommonControls();
void AfxEnableControlContainer();

// A box owned by the main window and captioned with the application's name.
// A box with OK (or OK and Cancel) and no icon shows the exclamation icon; with
// Yes and No and no icon, the question icon.
int AfxMessageBox(const std::string& text, UINT type = MB_OK);
UINT ApplyMessageBoxIconRule(UINT type);

namespace ui {
// True when `owner` is a dialog that has ended: nothing it owns is shown.
bool OwnerHasEnded(const CWnd* owner);
// What a box of this type answers when it is dismissed (Esc or its close box).
int DismissedAnswer(UINT type);
}  // namespace ui

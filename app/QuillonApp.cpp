#include "app/QuillonApp.h"

#include "app/QuillonDlg.h"

namespace {
// The application's command table: the standard Help command goes to the
// base application's help handler; nothing else.
struct AppCommand {
    UINT command;
    void (CWinApp::*handler)();
};
constexpr AppCommand kAppCommands[] = {
    {ID_HELP, &CWinApp::OnHelp},
};
}  // namespace

bool CQuillonApp::OnCmdMsg(UINT command) {
    for (const AppCommand& entry : kAppCommands) {
        if (entry.command != command) continue;
        (this->*entry.handler)();
        return true;
    }
    return false;
}

BOOL CQuillonApp::InitInstance() {
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    {
        CQuillonDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    // The process ends when the dialog has closed; there is no message loop of our own.
    return FALSE;
}

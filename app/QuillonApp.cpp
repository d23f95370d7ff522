#include "app/QuillonApp.h"

#include "app/QuillonDlg.h"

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

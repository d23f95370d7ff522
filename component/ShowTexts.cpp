/*
 * Puts the component's numbers on screen as words: operation and phase in edit fields, a nonzero
 * error in a message box.
 */
#include "app/QuillonDlg.h"
#include "component/CodeTexts.h"
#include "platform/ui/WinApp.h"

void CQuillonDlg::ShowOperationName(LONG code) {
    m_editOperation.SetWindowText(OperationName(code));
}

void CQuillonDlg::ShowPhaseName(LONG code) {
    m_editPhase.SetWindowText(PhaseName(code));
}

void CQuillonDlg::ShowError(LONG code) {
    if (code == 0) return;
    AfxMessageBox(ErrorText(code), MB_OK);
}

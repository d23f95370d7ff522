// One transfer at a time. The other transfer buttons stay usable during a
// transfer's waits, but a second transfer started there would take over the
// Cancel button, the cancel flag and the open device file of the first.
#include "app/QuillonDlg.h"
#include "component/CodeTexts.h"

bool CQuillonDlg::RefuseSecondTransfer() {
    if (!m_bTransferRunning) return false;
    ShowError(tessaro::result::kBusy);
    return true;
}

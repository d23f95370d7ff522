// The Cancel button: it stops the cancellable operation under way, whichever
// kind m_nPendingOp names, and runs inside the wait of that operation.
#include "app/QuillonDlg.h"
#include "component/PendingOp.h"

void CQuillonDlg::OnBnClickedCancel() {
    switch (m_nPendingOp) {
        case kPendingDetection:
            m_spDevice->RemoveDevices();
            WaitForOperation();
            break;
        case kPendingTransfer:
            m_spDevice->CancelTransfer();
            break;
        case kPendingConnection:
            m_spDevice->CancelConnect();
            break;
        default:
            break;
    }
    m_nPendingOp = kPendingNone;
    m_bCancelled = true;
    m_btnCancel.EnableWindow(FALSE);
}

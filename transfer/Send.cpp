// Sending one local file to the selected device, without connecting to it.
#include "app/QuillonDlg.h"
#include "devices/DeviceTexts.h"
#include "platform/com/Bstr.h"
#include "transfer/LocalChoice.h"
#include "transfer/Transfer.h"

using namespace transfer;

namespace {
constexpr SHORT kServicesBoth = tessaro::services::kObjectPush | tessaro::services::kFileTransfer;

// The Apple devices that sync with iTunes take the library mode and the
// "iTunesSync" option.
constexpr bool SyncedAppleDevice(LONG category) {
    return category >= 17 && category <= 20;
}
}  // namespace

void CQuillonDlg::OnBnClickedSend() {
    if (RefuseSecondTransfer()) return;
    const RunningTransfer running(m_bTransferRunning);
    const std::optional<LocalFile> local = ChooseFileToSend(this);
    if (!local) return;
    for (CWnd* control :
         std::initializer_list<CWnd*>{&m_btnSend, &m_btnConnect, &m_chkPlaylists, &m_chkPhotoalbums,
                                      &m_chkTexts, &m_chkFolders, &m_chkQuickBluetooth})
        control->EnableWindow(FALSE);
    m_btnCancel.EnableWindow(TRUE);
    m_nPendingOp = kPendingTransfer;
    m_editFilePath.SetWindowText(local->path);
    const _bstr_t path(local->path);
    const _bstr_t name(local->fileName);
    LONG category = kNotDelivered;
    m_spDevice->GetCategory(&category);

    // None of this send's waits may switch the window to a connected view.
    m_bTrackConnection = false;
    for (;;) {
        const bool apple = category == devices::kCategoryAppleIpod || SyncedAppleDevice(category);
        const LONG mode = apple ? LONG{m_nLibraryMode} : 1;
        m_spDevice->SendFile(path.get(), name.get(), kReserved, mode);
        WaitForOperation();
        if (!m_spDevice) {  // the window closed during the send
            m_bTrackConnection = true;
            return;
        }
        if (category == devices::kCategoryAppleIpod) {
            if (OfferDatabaseRepair(category) && m_spDevice) continue;
        } else if (SyncedAppleDevice(category)) {
            m_spDevice->SetOption(_bstr_t("iTunesSync").get(), _variant_t::Bool(VARIANT_TRUE));
        }
        break;
    }
    m_bTrackConnection = true;
    m_btnCancel.EnableWindow(FALSE);
    for (CWnd* control :
         std::initializer_list<CWnd*>{&m_chkPlaylists, &m_chkPhotoalbums, &m_chkTexts,
                                      &m_chkFolders, &m_chkQuickBluetooth, &m_btnSend})
        control->EnableWindow(TRUE);
    // By the services alone: an iPod's library mode is not weighed again here.
    if (m_nServices == kServicesBoth) m_btnConnect.EnableWindow(TRUE);
    m_nPendingOp = kPendingNone;
}

// Whole-file copies to and from the device's current folder: the component
// moves the file, the program picks the local file and the names.
#include "app/QuillonDlg.h"
#include "devices/DeviceTexts.h"
#include "platform/com/Bstr.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Text.h"
#include "transfer/FileNames.h"
#include "transfer/LocalChoice.h"
#include "transfer/Transfer.h"

using namespace transfer;

// Both copy handlers keep one order: refuse a second transfer, let the tester choose, enable
// Cancel, start TransferFile, then wait for it to end. The wait can outlive the component, so
// m_spDevice is tested before the window is touched again. Only copying to the device refills the
// device info and item list afterwards.
void CQuillonDlg::OnBnClickedCopyTo() {
    if (RefuseSecondTransfer()) return;
    const RunningTransfer running(m_bTransferRunning);
    const std::optional<LocalFile> local = ChooseFileToSend(this);
    if (!local) return;
    m_btnCancel.EnableWindow(TRUE);
    m_editFilePath.SetWindowText(local->path);
    m_nPendingOp = kPendingTransfer;
    const _bstr_t path(local->path);
    const _bstr_t name(local->fileName);
    m_spDevice->TransferFile(path.get(), name.get(), kToDevice, kReserved);
    WaitForOperation();
    if (!m_spDevice) return;  // the window closed during the copy
    m_btnCancel.EnableWindow(FALSE);
    if (!DeviceGone()) {
        FillDeviceInfo();
        FillItemList();
    }
    m_nPendingOp = kPendingNone;
}

void CQuillonDlg::OnBnClickedCopyFrom() {
    if (RefuseSecondTransfer()) return;
    // Set before the dialogs open, so a second transfer is refused while they show; each return
    // below clears it.
    const RunningTransfer running(m_bTransferRunning);
    LONG row = -1;
    std::string saveName;
    if (!GetSelectedSaveName(row, saveName)) return;
    const std::optional<std::string> localPath = ChooseSavePath(this, saveName);
    if (!localPath || !ConfirmReplace(*localPath)) return;
    m_btnCancel.EnableWindow(TRUE);
    m_editFilePath.SetWindowText(*localPath);
    m_nPendingOp = kPendingTransfer;
    const _bstr_t source(saveName);
    const _bstr_t destination(*localPath);
    // The row goes along with the name because the cleaned name can differ from the listed one:
    // "a:b" arrives as "a_b".
    m_spDevice->SetOption(_bstr_t("itemNum").get(), _variant_t::Long(row));
    m_spDevice->TransferFile(source.get(), destination.get(), kFromDevice, kReserved);
    WaitForOperation();
    if (!m_spDevice) return;
    m_btnCancel.EnableWindow(FALSE);
    m_nPendingOp = kPendingNone;
}

// Fills both outputs for copying and block reading; they are usable only when it returns true.
// With no row marked, the name stays empty and the message below covers both cases.
bool CQuillonDlg::GetSelectedSaveName(LONG& row, std::string& saveName) {
    constexpr int kNameColumn = 1;
    constexpr int kExtensionColumn = 2;
    row = m_listItems.GetSelectionMark();
    saveName.clear();
    if (row >= 0)
        saveName = win::CutAtCharacter(m_listItems.GetItemText(row, kNameColumn), kSaveNameMax);
    if (saveName.empty()) {
        AfxMessageBox("Please, select the copied file's name.", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    LONG category = kNotDelivered;
    m_spDevice->GetCategory(&category);
    // Playlists and photoalbums list their tracks and pictures without the
    // extension, which the next column shows.
    if (category == devices::kCategoryAppleIpod && (m_nLibraryMode == 2 || m_nLibraryMode == 4))
        AppendExtension(saveName, m_listItems.GetItemText(row, kExtensionColumn));
    // Cleaning comes last so that it covers the extension too. It keeps the length, so a 259-byte
    // name cut to 255 for a 4-byte extension still fits.
    CleanFileName(saveName);
    return true;
}

// Detecting devices and listing them.
#include "app/QuillonDlg.h"
#include "component/PendingOp.h"
#include "devices/DeviceTexts.h"
#include "platform/com/Bstr.h"

// Turns the chosen connection type into a detection mask, runs the component's search and rebuilds
// the device list from its answer. The component works on one current device at a time, so listing
// selects each device in turn and then queries it, and the list's row numbers double as the
// component's device indexes. RemoveDevices and DetectDevices are each followed by
// WaitForOperation before their outcome is used.
void CQuillonDlg::OnBnClickedDetect() {
    const devices::DetectMask* mask = devices::MaskForEntry(m_comboConnection.GetCurSel());
    if (mask == nullptr) return;
    m_nDetectMask =
        m_chkQuickBluetooth.GetCheck() == BST_CHECKED ? mask->quickBluetooth : mask->fullBluetooth;
    RunDetection();
}

void CQuillonDlg::RunDetection() {
    m_spDevice->RemoveDevices();
    WaitForOperation();
    m_listDevices.DeleteAllItems();
    m_nPendingOp = kPendingDetection;
    m_btnCancel.EnableWindow(TRUE);
    // Connection tracking stays off for the search and comes back on before the list is refilled,
    // so the wait below is not a tracked one.
    m_bTrackConnection = false;
    // Detach empties the temporary string, so its destructor frees nothing and the BSTR passes to
    // the variant alone.
    m_spDevice->SetOption(_bstr_t("MobileListFilepath").get(),
                          _variant_t::AttachBstr(_bstr_t("MobileList.log").Detach()));
    m_spDevice->DetectDevices(m_nDetectMask);
    WaitForOperation();
    {
        _variant_t list;
        m_spDevice->GetOption(_bstr_t("MobileList").get(), list.GetAddress());
    }
    m_bTrackConnection = true;
    m_btnCancel.EnableWindow(FALSE);
    FillDeviceList();
    m_nPendingOp = kPendingNone;
}

void CQuillonDlg::FillDeviceList() {
    m_listDevices.DeleteAllItems();
    LONG count = 0;
    m_spDevice->GetDeviceCount(&count);
    for (LONG i = 0; i < count; ++i) {
        // The queries below carry no index: they answer for the device selected here.
        m_spDevice->SelectDevice(i);
        LONG type = 0xFFFF;
        m_spDevice->GetConnectionType(&type);
        m_listDevices.InsertItem(i, "");
        _bstr_t name;
        m_spDevice->GetDeviceName(name.GetAddress());
        m_listDevices.SetItemText(i, 0, name.narrow());
        LONG category = 0xFFFF;
        m_spDevice->GetCategory(&category);
        m_listDevices.SetItemText(i, 3, devices::CategoryText(category));
        m_listDevices.SetItemText(i, 1, devices::ConnectionText(type));
        VARIANT_BOOL connected = 0;
        m_spDevice->IsConnected(&connected);
        m_listDevices.SetItemText(i, 2, connected != 0 ? "connected" : "disconnected");
        ShowServices(i);
    }
    if (count == 0) {
        m_btnDetectServices.EnableWindow(FALSE);
        return;
    }
    // Row 0 is selected, and its selection change makes it the component's
    // current device and lets its services decide "Send to device..." and
    // "Connect": the highlighted row is then the one those buttons act on,
    // rather than the last row listed, whose services the loop showed last.
    m_listDevices.SetFocus();
    m_listDevices.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_btnDetectServices.EnableWindow(TRUE);
}

bool CQuillonDlg::RefreshConnectionCell() {
    LONG row = 0;
    m_spDevice->GetCurrentDevice(&row);
    VARIANT_BOOL connected = 0;
    m_spDevice->IsConnected(&connected);
    // The component's row may have no counterpart in the list: with an empty list, row 0 fails 0 <
    // 0 and no cell is written. The connection state is returned either way.
    if (row >= 0 && row < m_listDevices.GetItemCount())
        m_listDevices.SetItemText(row, 2, connected != 0 ? "connected" : "disconnected");
    return connected != 0;
}

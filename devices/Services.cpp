// The services of the current device and what they allow.
#include "app/QuillonDlg.h"
#include "devices/DeviceTexts.h"
#include "platform/ui/WinApp.h"

// Reads the component's current device, so the caller must have selected the one that `row` shows.
// The services decide both buttons first; the iPod checks after that only take permissions away.
void CQuillonDlg::ShowServices(LONG row) {
    m_spDevice->GetServices(&m_nServices);
    const devices::ServicesRule& rule = devices::RuleForServices(m_nServices);
    if (row >= 0) m_listDevices.SetItemText(row, 4, rule.text);
    m_btnSend.EnableWindow(rule.send);
    m_btnConnect.EnableWindow(rule.connect);

    LONG category = 0xFFFF;
    m_spDevice->GetCategory(&category);
    if (category != devices::kCategoryAppleIpod) return;
    const SHORT mode = m_nLibraryMode;
    // Only a single mode can connect. Mode 12 (4 + 8) loses Connect here but may still send,
    // unless the model is a restricted one, 12 or 16.
    if (mode != 1 && mode != 2 && mode != 4 && mode != 8) m_btnConnect.EnableWindow(FALSE);
    LONG model = 0;
    m_spDevice->GetModel(&model);
    if (mode == 8 || mode == 12) {
        m_btnConnect.EnableWindow(FALSE);
        if (devices::RestrictedModel(model)) m_btnSend.EnableWindow(FALSE);
    } else if (mode == 4 && !devices::PhotoalbumModel(model)) {
        m_btnSend.EnableWindow(FALSE);
        m_btnConnect.EnableWindow(FALSE);
    }
}

void CQuillonDlg::OnDeviceListSelect() {
    m_btnSend.EnableWindow(TRUE);
    m_btnConnect.EnableWindow(TRUE);
    const int mark = m_listDevices.GetSelectionMark();
    if (mark == -1) return;
    // Rows are inserted in device order, so the row number is the device index.
    m_spDevice->SelectDevice(mark);
    ShowServices(mark);
}

void CQuillonDlg::OnBnClickedDetectServices() {
    const int mark = m_listDevices.GetSelectionMark();
    if (mark == -1) {
        AfxMessageBox("Please, select the target mobile device.", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Keeps the wait from running the connection check, which could switch views before the
    // services are shown.
    m_bTrackConnection = false;
    m_spDevice->SelectDevice(mark);
    m_spDevice->DetectServices();
    WaitForOperation();
    m_bTrackConnection = true;
    ShowServices(mark);
}

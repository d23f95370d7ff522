// Connecting, disconnecting, and following the connection at the end of
// every tracked wait.
#include "app/QuillonDlg.h"
#include "component/PendingOp.h"
#include "devices/DeviceTexts.h"
#include "platform/com/Bstr.h"
#include "platform/ui/WinApp.h"

namespace {
constexpr const char* kMediaDatabaseQuestion =
    "Wrong format of iPod's database (iTunesDB, iTunesSD). Do you want to make a new database? "
    "Your audio/video files will be automatically deleted!";
constexpr const char* kPhotoDatabaseQuestion =
    "Wrong format of iPod's Photo Database. Do you want to make a new database? Your images "
    "will be automatically deleted!";

const char* RepairQuestion(LONG code) {
    switch (code) {
        case 264:
        case 265:
        case 266:
            return kMediaDatabaseQuestion;
        case 279:
        case 280:
            return kPhotoDatabaseQuestion;
        default:
            return nullptr;
    }
}
}  // namespace

void CQuillonDlg::OnBnClickedConnect() {
    _bstr_t name;
    m_spDevice->GetDeviceName(name.GetAddress());
    const std::string deviceName = name.narrow();
    if (AfxMessageBox("You will be connected to device " + deviceName,
                      MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    for (CWnd* control : std::initializer_list<CWnd*>{
             &m_btnSend, &m_btnConnect, &m_chkPlaylists, &m_chkPhotoalbums, &m_chkTexts,
             &m_chkFolders, &m_chkQuickBluetooth, &m_btnDetect, &m_btnDetectServices})
        control->EnableWindow(FALSE);
    m_nPendingOp = kPendingConnection;
    m_btnCancel.EnableWindow(TRUE);
    LONG category = 0xFFFF;
    m_spDevice->GetCategory(&category);
    do {
        const LONG mode = category == devices::kCategoryAppleIpod ? LONG{m_nLibraryMode} : 1;
        m_spDevice->Connect(mode);
        WaitForOperation();
    } while (OfferDatabaseRepair(category));
    m_btnCancel.EnableWindow(FALSE);
    m_nPendingOp = kPendingNone;

    if (RefreshConnectionCell()) {
        m_bConnected = 1;
        AfxMessageBox("Connection with device " + deviceName + " has passed successfully.",
                      MB_OK | MB_ICONINFORMATION);
        return;
    }
    AfxMessageBox("Connection with device " + deviceName + " has passed unsuccessfully.",
                  MB_OK | MB_ICONEXCLAMATION);
    LONG row = 0;
    m_spDevice->GetCurrentDevice(&row);
    m_listDevices.EnsureVisible(row, FALSE);
    ShowServices(row);
    for (CWnd* control : std::initializer_list<CWnd*>{
             &m_chkPlaylists, &m_chkPhotoalbums, &m_chkTexts, &m_chkFolders, &m_chkQuickBluetooth,
             &m_btnDetect, &m_btnDetectServices})
        control->EnableWindow(TRUE);
}

bool CQuillonDlg::OfferDatabaseRepair(LONG category) {
    if (category != devices::kCategoryAppleIpod || (m_nLibraryMode & (2 | 4)) == 0) return false;
    LONG code = 0;
    m_spDevice->GetErrorCode(&code);
    const char* question = RepairQuestion(code);
    if (question == nullptr) return false;
    if (AfxMessageBox(question, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return false;
    m_spDevice->RecreateDatabase();
    WaitForOperation();
    return true;
}

void CQuillonDlg::OnBnClickedDisconnect() {
    m_spDevice->Disconnect();
    WaitForOperation();
    if (!RefreshConnectionCell()) {
        m_bConnected = 0;
        FillDeviceList();
    }
}

void CQuillonDlg::UpdateConnectionState() {
    if (m_bConnected == 0) {
        if (RefreshConnectionCell()) {
            m_bConnected = 1;
            ShowDeviceView(true);
            m_spDevice->GoToRoot();
            WaitForOperation();
            // Dropped again during that wait: its own check has shown the
            // device list, which the connected device's steps must not fill.
            if (DeviceGone()) return;
            if (m_nLastError == 0) UpdatePath(0);
            FillDeviceInfo();
            m_bCanWriteHere = true;
            FillItemList();
        } else {
            LONG row = 0;
            m_spDevice->GetCurrentDevice(&row);
            m_listDevices.EnsureVisible(row, FALSE);
        }
        return;
    }
    if (!RefreshConnectionCell()) {
        m_bConnected = 0;
        ShowDeviceView(false);
        FillDeviceList();
    }
}

// Whether the connected view has lost its device: a wait's connection check
// switched back to the device list, or the window closed and released the
// component. A handler stops then rather than fill the device-list layout
// with the items and buttons of a device that is gone.
bool CQuillonDlg::DeviceGone() const {
    return !m_spDevice || m_bConnected == 0;
}

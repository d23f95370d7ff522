// Switching between the device list and the connected-device view, and the
// connected device's information and memories.
#include "app/ListColumns.h"
#include "app/QuillonDlg.h"
#include "devices/DeviceTexts.h"
#include "platform/com/Bstr.h"

namespace {
// Each column is deleted and put back at the same index, so the columns after it return to their
// places. The list must already hold both columns.
void ReplaceColumns(CListCtrl& list, const columns::Column (&pair)[2]) {
    for (int i = 0; i < 2; ++i) {
        const int index = columns::kSwappedItemColumn + i;
        list.DeleteColumn(index);
        list.InsertColumn(index, pair[i].title, pair[i].format, pair[i].width);
    }
}
}  // namespace

// Sets every control for one of the two layouts and empties the lists, but fills none: the caller
// does that afterwards, with FillDeviceList or with the connected device's information and items.
// The caller also keeps m_bConnected in step.
void CQuillonDlg::ShowDeviceView(bool connected) {
    const BOOL on = connected;
    const BOOL off = !connected;
    m_btnDetect.EnableWindow(off);
    m_btnDetectServices.EnableWindow(off);
    m_btnCancel.EnableWindow(FALSE);
    // In the device layout these two are enabled only provisionally; ShowServices narrows them
    // once a device is listed or selected.
    m_btnSend.EnableWindow(off);
    m_btnConnect.EnableWindow(off);
    for (CButton* mode : {&m_chkPlaylists, &m_chkPhotoalbums, &m_chkTexts, &m_chkFolders})
        mode->EnableWindow(off);
    m_chkQuickBluetooth.EnableWindow(off);
    m_btnRefresh.EnableWindow(on);
    m_btnCopyTo.EnableWindow(on);
    m_btnCopyFrom.EnableWindow(on);
    m_btnReadFile.EnableWindow(on);
    m_btnWriteFile.EnableWindow(on);
    m_btnDelete.EnableWindow(on);
    m_btnRename.EnableWindow(on);
    m_btnCreate.EnableWindow(on);
    m_btnDisconnect.EnableWindow(on);
    m_listItems.ShowWindow(connected ? SW_SHOW : SW_HIDE);
    m_listItems.EnableWindow(on);
    // A row's type is found by its row number: the types go with the rows.
    m_arrItemTypes.clear();
    m_listItems.DeleteAllItems();
    m_editPath.ShowWindow(connected ? SW_SHOW : SW_HIDE);
    m_editPath.EnableWindow(on);
    m_editDevice.ShowWindow(connected ? SW_SHOW : SW_HIDE);
    m_editDevice.EnableWindow(on);
    // Must follow the button changes above: LabelDevice disables Rename or Create again for
    // devices that do not allow them, and a later EnableWindow would undo that.
    if (connected) LabelDevice();
    m_editItemName.EnableWindow(on);
    m_btnRoot.EnableWindow(on);
    m_btnUp.EnableWindow(on);
    m_btnDown.EnableWindow(on);
    m_listMemories.DeleteAllItems();
    for (CEdit* field : {&m_editManufacturer, &m_editSerial, &m_editFirmware, &m_editFilePath})
        field->SetWindowText("");
    m_listMemories.EnableWindow(on);
    m_listDevices.ShowWindow(connected ? SW_HIDE : SW_SHOW);
    m_listDevices.EnableWindow(off);
    // Emptied in both directions. While connected, RefreshConnectionCell finds no row to write to;
    // after a disconnect, FillDeviceList builds the rows anew.
    m_listDevices.DeleteAllItems();
}

void CQuillonDlg::LabelDevice() {
    LONG type = 0xFFFF;
    m_spDevice->GetConnectionType(&type);
    // Types 1 and 2 are Bluetooth and Infrared; renaming is not offered over either.
    if (type == 1 || type == 2) m_btnRename.EnableWindow(FALSE);
    LONG category = 0xFFFF;
    m_spDevice->GetCategory(&category);
    const bool ipod = category == devices::kCategoryAppleIpod;
    // The mode is compared whole, not bit by bit: an iPod in mode 12 (4 + 8) matches neither 2 nor
    // 4 and gets the folder label and storage columns.
    if (ipod && m_nLibraryMode == 2) {
        m_btnCreate.SetWindowText("Create playlist");
        LONG model = 0;
        m_spDevice->GetModel(&model);
        if (devices::RestrictedModel(model)) m_btnCreate.EnableWindow(FALSE);
        ReplaceColumns(m_listItems, columns::kLibraryItemColumns);
    } else if (ipod && m_nLibraryMode == 4) {
        m_btnCreate.SetWindowText("Create photoalbum");
        ReplaceColumns(m_listItems, columns::kLibraryItemColumns);
    } else {
        m_btnCreate.SetWindowText("Create folder");
        // The columns are set in every branch because an earlier connection may have left the
        // other pair in place.
        ReplaceColumns(m_listItems, columns::kStorageItemColumns);
    }
    _bstr_t name;
    m_spDevice->GetDeviceName(name.GetAddress());
    m_editDevice.SetWindowText("Device: " + name.narrow());
}

void CQuillonDlg::FillDeviceInfo() {
    // Each call reads one text property through a pointer to its getter. The string lives only for
    // that call, so it is freed once its narrow copy is made.
    const auto text = [this](HRESULT (IMobileDevice::*get)(BSTR*)) {
        _bstr_t value;
        (m_spDevice.operator->()->*get)(value.GetAddress());
        return value.narrow();
    };
    m_editManufacturer.SetWindowText(text(&IMobileDevice::GetManufacturer));
    m_editSerial.SetWindowText(text(&IMobileDevice::GetSerialNumber));
    m_editFirmware.SetWindowText(text(&IMobileDevice::GetFirmware));
    m_listMemories.DeleteAllItems();
    LONG count = 0;
    m_spDevice->GetMemoryCount(&count);
    for (LONG i = 0; i < count; ++i) {
        // The memory getters take no index and report on the selected memory, so this must come
        // before them.
        m_spDevice->SelectMemory(i);
        _bstr_t name;
        // Fresh zeros for each memory: a getter that writes nothing shows 0, not the previous
        // row's figure. With 1500000000 used and 1000000000 free the total is 2500000000, more
        // than a LONG holds.
        LONG used = 0, free = 0;
        m_spDevice->GetMemoryName(name.GetAddress());
        m_spDevice->GetMemoryUsed(&used);
        m_spDevice->GetMemoryFree(&free);
        m_listMemories.InsertItem(i, name.narrow());
        // Summed wide: two large counts must not wrap into a negative total.
        m_listMemories.SetItemText(i, 1, std::to_string(int64_t{used} + free));
        m_listMemories.SetItemText(i, 2, std::to_string(used));
        m_listMemories.SetItemText(i, 3, std::to_string(free));
        m_listMemories.EnsureVisible(i, FALSE);
    }
}

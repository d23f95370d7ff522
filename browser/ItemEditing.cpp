// Creating, renaming and deleting items of the current level. Names go to the
// component as typed; the component refuses what it cannot take.
#include "app/QuillonDlg.h"
#include "browser/LibraryModes.h"
#include "platform/com/Bstr.h"
#include "platform/ui/WinApp.h"

namespace {
constexpr const char* kSelectItem = "Please, select the item.";
constexpr const char* kEnterNewName = "Please, enter the item's new name.";

void Prompt(const char* text) {
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}
}  // namespace

void CQuillonDlg::OnBnClickedCreate() {
    const std::string name = ItemNameFromEdit();
    if (name.empty()) {
        LONG category = 0xFFFF;
        m_spDevice->GetCategory(&category);
        Prompt(browser::TextsFor(browser::ListingFor(category, m_nLibraryMode)).enterNewName);
        return;
    }
    const _bstr_t wide(name);
    if (Refused(m_spDevice->CreateFolder(wide.get()))) return;
    const bool made = WaitForOperation() && m_nLastError == 0;
    if (DeviceGone()) return;
    // The name sent, not the edit's text now, which may have changed meanwhile.
    if (made) UpdatePath(3, name);
    FillDeviceInfo();
    FillItemList();
}

void CQuillonDlg::OnBnClickedRename() {
    const int mark = m_listItems.GetSelectionMark();
    if (mark == -1) return Prompt(kSelectItem);
    const std::string name = ItemNameFromEdit();
    if (name.empty()) return Prompt(kEnterNewName);
    const _bstr_t wide(name);
    if (Refused(m_spDevice->RenameItem(mark, wide.get()))) return;
    WaitForOperation();
    if (DeviceGone()) return;
    FillDeviceInfo();
    FillItemList();
}

void CQuillonDlg::OnBnClickedDelete() {
    const int mark = m_listItems.GetSelectionMark();
    if (mark == -1) return Prompt(kSelectItem);
    if (Refused(m_spDevice->DeleteItem(mark))) return;
    WaitForOperation();
    if (DeviceGone()) return;
    FillDeviceInfo();
    FillItemList();
}

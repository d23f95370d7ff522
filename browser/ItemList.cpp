// Listing the current level, what the marked row offers, and Refresh.
#include <string_view>

#include "app/QuillonDlg.h"
#include "browser/ItemTypes.h"
#include "browser/LibraryModes.h"
#include "platform/com/Bstr.h"
#include "platform/ui/Backend.h"
#include "platform/ui/OleDateTime.h"
#include "tessaro/interface/Codes.h"

namespace {
constexpr const char* kEmptyLevelText = "Item is empty";
constexpr const char* kDatePattern = "%d.%m.%Y %H:%M:%S";
// The component usually ends a step before its wait first looks, and such a
// wait takes no input. Every item costs at least one 10 ms wait, so letting
// the window repaint and take input every eighth row keeps it alive at about
// ten frames a second however long the level is. Painting more often costs
// the listing more time than it shows the tester.
constexpr int kRowsPerPump = 8;

// The extension of the path's last element, dot included; none without a dot
// there, whatever the folders above it are called.
std::string ExtensionOf(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// The extension column of a library listing. An image the device keeps
// without a file of its own is shown as the bitmap it is read as.
std::string ExtensionColumn(const _bstr_t& path, LONG type) {
    if (path.get() != nullptr) return ExtensionOf(path.narrow());
    return type == 17 ? ".bmp" : "";
}

std::string DateText(DATE date) {
    const COleDateTime when(date);
    return when.GetStatus() == COleDateTime::valid ? when.Format(kDatePattern) : "Invalid DateTime";
}
}  // namespace

void CQuillonDlg::FillItemList() {
    const LONG thisListing = ++m_nListings;
    // A handler run inside a wait or pump below may have listed the level
    // anew (after moving, deleting, refreshing): its rows stand, and going
    // on would add this listing's rows under row numbers that are no longer
    // the component's indices. A device that went away takes its level along:
    // the window shows the device list again, whose layout has no items.
    const auto overtaken = [&] { return m_nListings != thisListing || DeviceGone(); };
    m_arrItemTypes.clear();
    m_listItems.DeleteAllItems();

    m_spDevice->FirstItem();
    WaitForOperation();
    if (overtaken()) return;
    LONG category = 0xFFFF;
    m_spDevice->GetCategory(&category);
    const browser::Listing listing = browser::ListingFor(category, m_nLibraryMode);
    const bool library = listing != browser::Listing::Storage;

    if (m_nDepth > 0) {
        m_btnUp.EnableWindow(TRUE);
        m_btnCreate.EnableWindow(!library);
    } else {
        m_btnUp.EnableWindow(FALSE);
        if (!library) {
            m_btnCreate.EnableWindow(TRUE);
        } else {
            m_bCanWriteHere = false;
            if (listing == browser::Listing::Playlists) {
                LONG model = 0;
                m_spDevice->GetModel(&model);
                m_btnCreate.EnableWindow(!devices::RestrictedModel(model));
            } else {
                // Photoalbums live at the top level, so a new one is offered
                // there every time, not only until the first visit below.
                m_btnCreate.EnableWindow(TRUE);
            }
        }
    }
    m_btnCopyTo.EnableWindow(m_bCanWriteHere);
    m_btnWriteFile.EnableWindow(m_bCanWriteHere);

    if (m_nLastError == tessaro::result::kEmptyLevel) {
        m_editPhase.SetWindowText(kEmptyLevelText);
        for (CButton* button : {&m_btnCopyFrom, &m_btnReadFile, &m_btnDelete, &m_btnRename})
            button->EnableWindow(FALSE);
        return;
    }

    LONG index = 0;
    m_spDevice->GetItemIndex(&index);
    for (int row = 0;; ++row) {
        m_listItems.InsertItem(row, "");
        SHORT type = 0;
        m_spDevice->GetItemType(&type);
        m_arrItemTypes.push_back(type);
        m_listItems.SetItemText(row, 0, browser::ItemTypeFor(type).text);

        _bstr_t name;
        m_spDevice->GetItemName(name.GetAddress());
        if (name.get() != nullptr) m_listItems.SetItemText(row, 1, name.narrow());

        _bstr_t memoryType;
        m_spDevice->GetItemMemoryType(memoryType.GetAddress());
        if (library) {
            _bstr_t path;
            m_spDevice->GetItemPath(path.GetAddress());
            m_listItems.SetItemText(row, 2, ExtensionColumn(path, type));
            m_listItems.SetItemText(row, 3, memoryType.narrow());
        } else {
            m_listItems.SetItemText(row, 2, memoryType.narrow());
            _bstr_t access;
            m_spDevice->GetItemAccess(access.GetAddress());
            m_listItems.SetItemText(row, 3, access.narrow());
        }

        LONG size = 0;
        m_spDevice->GetItemSize(&size);
        m_listItems.SetItemText(row, 4, std::to_string(size));
        DATE date = 0;
        m_spDevice->GetItemDate(&date);
        if (date != 0) m_listItems.SetItemText(row, 5, DateText(date));
        if (row % kRowsPerPump == 0) PumpMessages(this);
        if (overtaken()) return;

        m_spDevice->NextItem();
        WaitForOperation();
        if (overtaken()) return;
        const LONG previous = index;
        m_spDevice->GetItemIndex(&index);
        // The cursor stays on the last item: the level ends where it stands still.
        if (index == previous) break;
    }

    m_listItems.EnsureVisible(0, FALSE);
    m_listItems.SetFocus();
    m_listItems.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CQuillonDlg::OnItemListSelect() {
    const int mark = m_listItems.GetSelectionMark();
    if (mark == -1) return;
    LONG connection = 0xFFFF;
    m_spDevice->GetConnectionType(&connection);
    if (mark >= static_cast<int>(m_arrItemTypes.size())) return;
    const browser::ItemType& type = browser::ItemTypeFor(m_arrItemTypes[mark]);

    m_btnDown.EnableWindow(!type.leaf);
    m_btnCopyFrom.EnableWindow(type.leaf);
    m_btnReadFile.EnableWindow(type.leaf);
    m_btnDelete.EnableWindow(type.deletable);
    if (!type.renamable)
        m_btnRename.EnableWindow(FALSE);
    else if (connection != 1 && connection != 2)
        m_btnRename.EnableWindow(TRUE);
}

void CQuillonDlg::OnBnClickedRefresh() {
    if (Refused(m_spDevice->Refresh())) return;
    WaitForOperation();
    if (DeviceGone()) return;
    FillDeviceInfo();
    FillItemList();
}

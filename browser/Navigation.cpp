// Moving through the device's levels and keeping the path that leads there.
#include "app/QuillonDlg.h"
#include "browser/ItemTypes.h"
#include "browser/LibraryModes.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Text.h"

namespace {
constexpr const char16_t* kRootElement = u"//Root/";
// A path element or a typed name is at most this many bytes of narrow text,
// cut where a character ends.
constexpr size_t kNameLimit = 254;

std::u16string PathElement(const std::string& narrow) {
    return win::Widen(win::CutAtCharacter(narrow, kNameLimit));
}
}  // namespace

std::string CQuillonDlg::ItemNameFromEdit() const {
    return std::string(win::CutAtCharacter(m_editItemName.GetWindowText(), kNameLimit));
}

void CQuillonDlg::UpdatePath(LONG how, const std::string& name) {
    switch (how) {
        case 0:
            m_nDepth = 0;
            m_arrPath.clear();
            m_arrPath.emplace_back(kRootElement);
            break;
        case 1:
            ++m_nDepth;
            m_arrPath.push_back(PathElement(name));
            break;
        case 2:
            if (m_nDepth > 0) --m_nDepth;
            if (!m_arrPath.empty()) m_arrPath.pop_back();
            break;
        case 3: {
            LONG connection = 0xFFFF;
            m_spDevice->GetConnectionType(&connection);
            // Over Bluetooth and infrared the device enters the folder it has
            // just made; elsewhere the level stays where it was.
            if (connection == 1 || connection == 2) {
                ++m_nDepth;
                m_arrPath.push_back(PathElement(name));
            }
            break;
        }
        default:
            break;
    }
    // The root element brings its own closing slash; every later one gets one.
    std::string text;
    for (size_t i = 0; i < m_arrPath.size(); ++i) {
        text += win::Narrow(m_arrPath[i]);
        if (i > 0) text += "/";
    }
    m_editPath.SetWindowText(text);
}

void CQuillonDlg::OnBnClickedRoot() {
    if (Refused(m_spDevice->GoToRoot())) return;
    // A wait given up on is no arrival: the path stays.
    const bool arrived = WaitForOperation() && m_nLastError == 0;
    if (DeviceGone()) return;
    if (arrived) {
        UpdatePath(0);
        m_bCanWriteHere = true;
    }
    FillDeviceInfo();
    FillItemList();
}

void CQuillonDlg::OnBnClickedUp() {
    if (Refused(m_spDevice->GoUp())) return;
    const bool arrived = WaitForOperation() && m_nLastError == 0;
    if (DeviceGone()) return;
    if (arrived) {
        UpdatePath(2);
        m_bCanWriteHere = true;
    }
    FillDeviceInfo();
    FillItemList();
}

void CQuillonDlg::OnBnClickedDown() {
    const int mark = m_listItems.GetSelectionMark();
    if (mark == -1) {
        LONG category = 0xFFFF;
        m_spDevice->GetCategory(&category);
        AfxMessageBox(
            browser::TextsFor(browser::ListingFor(category, m_nLibraryMode)).selectToEnter,
            MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (mark >= static_cast<int>(m_arrItemTypes.size())) return;
    const LONG type = m_arrItemTypes[mark];
    if (browser::ItemTypeFor(type).leaf) return;
    // The row entered: a click during the wait moves the mark to another one.
    const std::string name = m_listItems.GetItemText(mark, 1);

    if (Refused(m_spDevice->GoDown(mark))) return;
    const bool arrived = WaitForOperation() && m_nLastError == 0;
    if (DeviceGone()) return;
    if (arrived) {
        UpdatePath(1, name);
        m_bCanWriteHere = !browser::ForbidsWriting(type);
    }
    FillDeviceInfo();
    FillItemList();
}

/*
 * Sets up the main dialog and routes its events. The constructor loads the icon, DoDataExchange
 * ties controls to members, and OnInitDialog fills the system menu, lists, check boxes and
 * connection choices before it starts the component. From then on OnEvent passes what happens in
 * the window through the kEvents table to the handlers. The system menu leads to the About box and
 * to the window of component calls, and a minimised window paints its own icon.
 */
#include "app/QuillonDlg.h"

#include "app/AboutDlg.h"
#include "app/ListColumns.h"
#include "component/CallsDlg.h"
#include "platform/ui/Backend.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/WinApp.h"
#include "res/Resource.h"

namespace {
// OnInitDialog adds these in this order and starts with entry 0, "All".
constexpr const char* kConnectionTypes[] = {
    "All",     "Bluetooth",      "Infrared (IrDA)",       "USB-UMS (MSC)",
    "USB-MTP", "USB-ActiveSync", "USB-iPhone/iPod touch",
};

// N comes from the array itself, so a column added to a table needs no change here. Column i of
// the list is entry i of the table, and positions such as kSwappedItemColumn = 2 count on that.
template <size_t N>
void SetUpList(CListCtrl& list, const columns::Column (&columns)[N]) {
    for (size_t i = 0; i < N; ++i)
        list.InsertColumn(static_cast<int>(i), columns[i].title, columns[i].format,
                          columns[i].width);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
}

using D = CQuillonDlg;
// A handler needs a row here to be reached through OnEvent. Several gestures share one handler:
// the button, a double click and Return in the device list all detect services, and in the item
// list the last two do what the Down button does. Selection is heard both as a click and as a
// changed item, so the select handlers must bear being called for either.
const ui::EventEntry<CQuillonDlg> kEvents[] = {
    ui::On<&D::OnSysCommand>(WM_SYSCOMMAND),
    ui::On<&D::OnPaint>(WM_PAINT),
    ui::On<&D::OnQueryDragIcon>(WM_QUERYDRAGICON),
    ui::OnClicked<&D::OnBnClickedDetect>(IDC_DETECT),
    ui::OnClicked<&D::OnBnClickedDetectServices>(IDC_DETECT_SERVICES),
    ui::OnClicked<&D::OnBnClickedCancel>(IDC_CANCEL_OP),
    ui::OnNotify<&D::OnDeviceListSelect>(NM_CLICK, IDC_DEVICE_LIST),
    ui::OnNotify<&D::OnBnClickedDetectServices>(NM_DBLCLK, IDC_DEVICE_LIST),
    ui::OnNotify<&D::OnDeviceListSelect>(LVN_ITEMCHANGED, IDC_DEVICE_LIST),
    ui::OnClicked<&D::OnBnClickedConnect>(IDC_CONNECT),
    ui::OnClicked<&D::OnBnClickedDisconnect>(IDC_DISCONNECT),
    ui::OnNotify<&D::OnBnClickedDetectServices>(NM_RETURN, IDC_DEVICE_LIST),
    ui::OnNotify<&D::OnItemListSelect>(NM_CLICK, IDC_ITEM_LIST),
    ui::OnNotify<&D::OnItemListSelect>(LVN_ITEMCHANGED, IDC_ITEM_LIST),
    ui::OnNotify<&D::OnBnClickedDown>(NM_DBLCLK, IDC_ITEM_LIST),
    ui::OnNotify<&D::OnBnClickedDown>(NM_RETURN, IDC_ITEM_LIST),
    ui::OnClicked<&D::OnBnClickedRefresh>(IDC_REFRESH),
    ui::OnClicked<&D::OnBnClickedRoot>(IDC_ROOT),
    ui::OnClicked<&D::OnBnClickedUp>(IDC_UP),
    ui::OnClicked<&D::OnBnClickedDown>(IDC_DOWN),
    ui::OnClicked<&D::OnBnClickedPlaylists>(IDC_PLAYLISTS),
    ui::OnClicked<&D::OnBnClickedPhotoalbums>(IDC_PHOTOALBUMS),
    ui::OnClicked<&D::OnBnClickedTexts>(IDC_TEXTS),
    ui::OnClicked<&D::OnBnClickedFolders>(IDC_FOLDERS),
    ui::OnClicked<&D::OnBnClickedCreate>(IDC_CREATE),
    ui::OnClicked<&D::OnBnClickedRename>(IDC_RENAME),
    ui::OnClicked<&D::OnBnClickedDelete>(IDC_DELETE),
    ui::On<&D::OnClose>(WM_CLOSE),
    ui::OnClicked<&D::OnBnClickedCopyTo>(IDC_COPY_TO),
    ui::OnClicked<&D::OnBnClickedCopyFrom>(IDC_COPY_FROM),
    ui::OnClicked<&D::OnBnClickedReadFile>(IDC_READ_FILE),
    ui::OnClicked<&D::OnBnClickedWriteFile>(IDC_WRITE_FILE),
    ui::OnClicked<&D::OnBnClickedSend>(IDC_SEND),
};
}  // namespace

CQuillonDlg::CQuillonDlg(CWnd* parent)
    : CDialog(IDD_QUILLON_DIALOG, parent), m_hIcon(LoadIcon(IDR_MAINFRAME)) {}

// Releases the component without the closing steps: the dialog ended
// another way than through OnClose.
CQuillonDlg::~CQuillonDlg() {
    // The device goes first and the calls window after it. Left to the members' own destructors,
    // the order would depend on how they are declared in the class.
    m_spDevice = nullptr;
    m_pCallsDlg.reset();
}

bool CQuillonDlg::OnEvent(const ui::Event& event, LRESULT& result) {
    return ui::DispatchFrom(kEvents, *this, event, result);
}

// Ties each control ID to the member the handlers use. A wrong ID still compiles when the control
// types agree, and the handlers would then act on another control.
void CQuillonDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_DETECT, m_btnDetect);
    DDX_Control(dx, IDC_DETECT_SERVICES, m_btnDetectServices);
    DDX_Control(dx, IDC_SEND, m_btnSend);
    DDX_Control(dx, IDC_CONNECT, m_btnConnect);
    DDX_Control(dx, IDC_DISCONNECT, m_btnDisconnect);
    DDX_Control(dx, IDC_COPY_TO, m_btnCopyTo);
    DDX_Control(dx, IDC_COPY_FROM, m_btnCopyFrom);
    DDX_Control(dx, IDC_READ_FILE, m_btnReadFile);
    DDX_Control(dx, IDC_WRITE_FILE, m_btnWriteFile);
    DDX_Control(dx, IDC_CREATE, m_btnCreate);
    DDX_Control(dx, IDC_RENAME, m_btnRename);
    DDX_Control(dx, IDC_DELETE, m_btnDelete);
    DDX_Control(dx, IDC_CANCEL_OP, m_btnCancel);
    DDX_Control(dx, IDC_REFRESH, m_btnRefresh);
    DDX_Control(dx, IDC_ROOT, m_btnRoot);
    DDX_Control(dx, IDC_UP, m_btnUp);
    DDX_Control(dx, IDC_DOWN, m_btnDown);
    DDX_Control(dx, IDC_DEVICE_NAME, m_editDevice);
    DDX_Control(dx, IDC_PATH, m_editPath);
    DDX_Control(dx, IDC_ITEM_NAME, m_editItemName);
    DDX_Control(dx, IDC_OPERATION, m_editOperation);
    DDX_Control(dx, IDC_PHASE, m_editPhase);
    DDX_Control(dx, IDC_FILE_PATH, m_editFilePath);
    DDX_Control(dx, IDC_MANUFACTURER, m_editManufacturer);
    DDX_Control(dx, IDC_SERIAL, m_editSerial);
    DDX_Control(dx, IDC_FIRMWARE, m_editFirmware);
    DDX_Control(dx, IDC_DEVICE_LIST, m_listDevices);
    DDX_Control(dx, IDC_ITEM_LIST, m_listItems);
    DDX_Control(dx, IDC_MEMORY_LIST, m_listMemories);
    DDX_Control(dx, IDC_PROGRESS, m_progress);
    DDX_Control(dx, IDC_QUICK_BLUETOOTH, m_chkQuickBluetooth);
    DDX_Control(dx, IDC_PLAYLISTS, m_chkPlaylists);
    DDX_Control(dx, IDC_PHOTOALBUMS, m_chkPhotoalbums);
    DDX_Control(dx, IDC_TEXTS, m_chkTexts);
    DDX_Control(dx, IDC_FOLDERS, m_chkFolders);
    DDX_Control(dx, IDC_CONNECTION_TYPE, m_comboConnection);
}

BOOL CQuillonDlg::OnInitDialog() {
    // Comes first, as everything below works on the dialog's menu and controls.
    CDialog::OnInitDialog();

    // FALSE asks for the window's own copy of the system menu, which may be changed; TRUE would
    // put the standard one back. Without a menu the dialog opens all the same, just without these
    // items.
    if (CMenu* sysMenu = GetSystemMenu(FALSE)) {
        const std::string aboutMenu = LoadStringResource(IDS_ABOUTBOX);
        // With no text for the item, the separator is left out too, so that no stray line ends the
        // menu.
        if (!aboutMenu.empty()) {
            sysMenu->AppendMenu(MF_SEPARATOR);
            sysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutMenu);
        }
        AppendCallsMenuItem(*sysMenu);
    }
    // Once for the large icon (TRUE) and once for the small one (FALSE).
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    SetUpList(m_listDevices, columns::kDevices);
    SetUpList(m_listItems, columns::kItems);
    SetUpList(m_listMemories, columns::kMemories);

    m_chkPlaylists.SetCheck(BST_CHECKED);
    m_chkQuickBluetooth.SetCheck(BST_CHECKED);

    for (const char* type : kConnectionTypes) m_comboConnection.AddString(type);
    const int count = m_comboConnection.GetCount();
    const int itemHeight = m_comboConnection.GetItemHeight(0);
    m_comboConnection.SetDroppedWidth(static_cast<UINT>(count * itemHeight));
    m_comboConnection.SetCurSel(0);

    // Last, so that the lists, check boxes and connection choice are in their starting state
    // before the component is in play.
    StartComponent();
    // TRUE leaves it to the dialog to place the first keyboard focus.
    return TRUE;
}

void CQuillonDlg::OnSysCommand(UINT command, LPARAM parameter) {
    // Windows uses the low four bits of a system command for itself, so they are masked off before
    // comparing: 0xF012 becomes 0xF010. The two menu IDs must therefore have those bits zero, or
    // they would never match.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        // Made anew for each opening, so the box shows the component in use at that moment.
        CAboutDlg about(ComponentInUse());
        about.DoModal();
    } else if ((command & 0xFFF0) == IDM_COMPONENT_CALLS) {
        ShowComponentCalls();
    } else {
        // Moving, minimising and closing from the system menu also arrive here and must go on to
        // the base class, or they would stop working.
        CDialog::OnSysCommand(command, parameter);
    }
}

void CQuillonDlg::OnPaint() {
    // Either the base class paints or the code below does, never both for one message.
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    int width = 0, height = 0;
    GetClientSize(width, height);
    // Centres the icon; the + 1 rounds an odd remainder up. A client width of 37 and an icon of 32
    // give (37 - 32 + 1) / 2 = 3, and a width of 36 gives 5 / 2 = 2.
    dc.DrawIcon((width - iconWidth + 1) / 2, (height - iconHeight + 1) / 2, m_hIcon);
}

// Asked for while the user drags the minimised window, so the same icon is shown there as in
// OnPaint.
HICON CQuillonDlg::OnQueryDragIcon() {
    return m_hIcon;
}

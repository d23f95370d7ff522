#pragma once
#include <memory>
#include <string>
#include <vector>

#include "component/MobileDevice.h"
#include "component/UnderTest.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"

class CCallsDlg;
class CMenu;

// The main window: one dialog through which a tester drives the component.
// Member functions are defined in the folder of the subsystem they belong to.
class CQuillonDlg : public CDialog {
  public:
    explicit CQuillonDlg(CWnd* parent = nullptr);
    ~CQuillonDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // Application shell.
    void OnSysCommand(UINT command, LPARAM parameter);
    void OnPaint();
    HICON OnQueryDragIcon();
    void OnClose();
    LONG GetOsLevel();
    // The "Component calls" window, beside this one.
    void AppendCallsMenuItem(CMenu& menu);
    void ShowComponentCalls();

    // Waiting on the component.
    bool WaitForOperation();
    bool Refused(HRESULT call);
    void OnBnClickedCancel();
    void ShowOperationName(LONG code);
    void ShowPhaseName(LONG code);
    void ShowError(LONG code);

    // Devices.
    void OnBnClickedDetect();
    void RunDetection();
    void FillDeviceList();
    bool RefreshConnectionCell();
    void ShowServices(LONG row);
    void OnDeviceListSelect();
    void OnBnClickedDetectServices();
    void OnBnClickedConnect();
    bool OfferDatabaseRepair(LONG category);
    void OnBnClickedDisconnect();
    void UpdateConnectionState();
    bool DeviceGone() const;
    void ShowDeviceView(bool connected);
    void FillDeviceInfo();

    // Storage browser.
    // `name` is the element entered (1) or created (3), as sent to the component.
    void UpdatePath(LONG how, const std::string& name = {});
    void FillItemList();
    void OnItemListSelect();
    void OnBnClickedRefresh();
    void OnBnClickedRoot();
    void OnBnClickedUp();
    void OnBnClickedDown();
    void OnBnClickedPlaylists();
    void OnBnClickedPhotoalbums();
    void OnBnClickedTexts();
    void OnBnClickedFolders();
    void OnBnClickedCreate();
    void OnBnClickedRename();
    void OnBnClickedDelete();

    // File transfer.
    void OnBnClickedCopyTo();
    void OnBnClickedCopyFrom();
    bool GetSelectedSaveName(LONG& row, std::string& saveName);
    void OnBnClickedReadFile();
    void OnBnClickedWriteFile();
    void OnBnClickedSend();
    bool RefuseSecondTransfer();

  protected:
    bool OnEvent(const ui::Event& event, LRESULT& result) override;

  private:
    void StartComponent();
    // The component this window uses, for the About box.
    ComponentUnderTest ComponentInUse() const;
    void CancelBeforeClosing();
    bool WaitUntilIdle();
    void LabelDevice();
    bool ReadFileBlocks(BSTR name, HANDLE local);
    void WriteFileBlocks(BSTR name, HANDLE local, DWORD size);
    void ToggleLibraryPart(const CButton& box, SHORT bit);
    std::string ItemNameFromEdit() const;

  public:
    HICON m_hIcon;

    CButton m_btnDetect, m_btnDetectServices, m_btnSend, m_btnConnect, m_btnDisconnect, m_btnCopyTo,
        m_btnCopyFrom, m_btnReadFile, m_btnWriteFile, m_btnCreate, m_btnRename, m_btnDelete,
        m_btnCancel, m_btnRefresh, m_btnRoot, m_btnUp, m_btnDown;
    CEdit m_editDevice, m_editPath, m_editItemName, m_editOperation, m_editPhase, m_editFilePath,
        m_editManufacturer, m_editSerial, m_editFirmware;
    CListCtrl m_listDevices, m_listItems, m_listMemories;
    CProgressCtrl m_progress;
    CButton m_chkQuickBluetooth, m_chkPlaylists, m_chkPhotoalbums, m_chkTexts, m_chkFolders;
    CComboBox m_comboConnection;

    IMobileDevicePtr m_spDevice;
    // Path components of the current folder; the array owns its strings.
    std::vector<std::u16string> m_arrPath;
    std::vector<LONG> m_arrItemTypes;
    LONG m_nLastError = 0;
    LONG m_nDetectMask = 0;
    LONG m_nOsLevel = 193;
    LONG m_nPendingOp = 0;
    LONG m_nDepth = 0;
    SHORT m_bConnected = 0;
    SHORT m_nServices = 255;
    SHORT m_nLibraryMode = 2;
    bool m_bTrackConnection = true;
    bool m_bCanWriteHere = true;
    bool m_bCancelled = false;
    // A transfer handler runs (its waits included).
    bool m_bTransferRunning = false;
    // Listings begun; a listing stops when a handler run inside it began a newer one.
    LONG m_nListings = 0;
    // Made when first opened; it goes with this window.
    std::unique_ptr<CCallsDlg> m_pCallsDlg;
};

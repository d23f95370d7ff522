// The dialog's connection to the component: creating and configuring it at
// start, and letting it go when the window closes.
#include <cstdio>

#include "app/QuillonDlg.h"
#include "component/PendingOp.h"
#include "platform/com/Bstr.h"
#include "platform/com/ServerLoad.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Version.h"

namespace {
constexpr LONG kLevelUnreadable = 160;
constexpr LONG kLevelBasic = 192;
constexpr LONG kLevelFull = 193;

struct StartupOption {
    const char* name;
    bool onlyAtFullLevel;
};
constexpr StartupOption kStartupOptions[] = {
    {"NeedWireless", true}, {"NeedMTP", false},        {"NeedActiveSync", false},
    {"NeediDevice", false}, {"NeedImageFile3", false},
};
}  // namespace

void CQuillonDlg::StartComponent() {
    CoInitialize(nullptr);
    const HRESULT hr = m_spDevice.CreateInstance(CLSID_MobileDevice, nullptr, CLSCTX_ALL);
    // A registration passed over for the next one is said on the terminal at
    // once (and in the About box), so nobody tests the system's build thinking
    // it is their own.
    if (const auto load = com::LastServerLoad(CLSID_MobileDevice);
        load && !load->passedOver.empty())
        std::fprintf(stderr, "quillon: %s\nquillon: using %s, which %s names.\n",
                     load->passedOver.c_str(),
                     load->identity ? load->identity->path.c_str() : "the next library",
                     load->registration.c_str());
    if (hr != S_OK) {
        if (const auto load = com::LastServerLoad(CLSID_MobileDevice);
            load && !load->failure.empty())
            std::fprintf(stderr, "quillon: Tessaro.dll not registered! %s\n",
                         load->failure.c_str());
        AfxMessageBox("Tessaro.dll not registered!", MB_OK);
        return;
    }
    // A 16-bit 1, not VARIANT_TRUE: the component reads the value as it comes.
    _variant_t value;
    value.vt = VT_BOOL;
    value.boolVal = 1;
    m_nOsLevel = GetOsLevel();
    for (const StartupOption& option : kStartupOptions) {
        if (option.onlyAtFullLevel && m_nOsLevel != kLevelFull) continue;
        m_spDevice->SetOption(_bstr_t(option.name).get(), value);
    }
}

ComponentUnderTest CQuillonDlg::ComponentInUse() const {
    ComponentUnderTest component = DescribeComponent(com::LastServerLoad(CLSID_MobileDevice));
    if (!m_spDevice && component.loaded) {
        component.loaded = false;
        component.note = "Not in use: the component could not be created from this library.";
    }
    return component;
}

LONG CQuillonDlg::GetOsLevel() {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (!GetVersionExA(&info)) {
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return kLevelUnreadable;
    }
    if (info.dwMajorVersion > 5) return kLevelFull;
    if (info.dwMajorVersion < 5) return kLevelBasic;
    const WORD servicePack = info.wServicePackMajor;
    if ((info.dwMinorVersion >= 2 && servicePack >= 1) ||
        (info.dwMinorVersion == 1 && servicePack >= 2))
        return kLevelFull;
    return kLevelBasic;
}

void CQuillonDlg::OnClose() {
    if (AfxMessageBox("Are you sure you want to exit?", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    if (m_spDevice) {
        CancelBeforeClosing();
        VARIANT_BOOL connected = 0;
        m_spDevice->IsConnected(&connected);
        if (connected == 1) {
            m_spDevice->Disconnect();
            WaitForOperation();
        }
        m_spDevice = nullptr;
    }
    CDialog::OnClose();
}

// Closing inside a transfer or connection wait: left alone, the operation
// would run to its end (a slow copy for minutes) before the disconnect could
// even start, with the window still up. It is cancelled as Cancel does, and
// the close goes on once the component has stopped, which also removes what
// the operation left half-done. Inside any other wait (a listing, a move, the
// close of a cancelled block transfer) the component would refuse the
// disconnect as busy, so the close waits for it to be idle all the same. A
// search is left alone: releasing the component ends it at once.
void CQuillonDlg::CancelBeforeClosing() {
    if (m_nPendingOp == kPendingDetection) return;
    if (m_nPendingOp == kPendingTransfer || m_nPendingOp == kPendingConnection) OnBnClickedCancel();
    WaitUntilIdle();
}

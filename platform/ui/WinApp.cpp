#include "platform/ui/WinApp.h"

#include <unistd.h>

#include <filesystem>

#include "platform/ui/Backend.h"
#include "platform/ui/Dialog.h"

namespace {
CWinApp* g_app = nullptr;

std::string NameFromPath(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

std::string OwnExecutablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("Quillon");
}
}  // namespace

CWinApp::CWinApp(const char* appName) {
    if (appName != nullptr) {
        appName_ = appName;
        named_ = true;
    }
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

void CWinApp::SetAppNameFromPath(const std::string& executablePath) {
    if (!named_) appName_ = NameFromPath(executablePath);
}

// The program's help would be a help file beside it; none is installed on
// this platform, so the tester is told so rather than left with nothing.
void CWinApp::OnHelp() {
    AfxMessageBox("No help is installed for " + AfxGetAppName() + ".", MB_OK | MB_ICONINFORMATION);
}

CWinApp* AfxGetApp() {
    return g_app;
}

std::string AfxGetAppName() {
    if (g_app != nullptr && !g_app->AppName().empty()) return g_app->AppName();
    return NameFromPath(OwnExecutablePath());
}

void InitCommonControls() {}
void AfxEnableControlContainer() {}

UINT ApplyMessageBoxIconRule(UINT type) {
    if ((type & MB_ICONMASK) != 0) return type;
    switch (type & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            return type | MB_ICONEXCLAMATION;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return type | MB_ICONQUESTION;
        default:
            return type;
    }
}

bool ui::OwnerHasEnded(const CWnd* owner) {
    const auto* dialog = dynamic_cast<const CDialog*>(owner);
    return dialog != nullptr && dialog->IsEnded();
}

int ui::DismissedAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return IDOK;
        case MB_YESNO:
            return IDNO;
        default:
            return IDCANCEL;
    }
}

int AfxMessageBox(const std::string& text, UINT type) {
    CWnd* owner = g_app ? g_app->m_pMainWnd : nullptr;
    // A handler that carries on after its window was closed shows nothing
    // more; it gets the answer of a dismissed box and so goes no further.
    if (ui::OwnerHasEnded(owner)) return ui::DismissedAnswer(type);
    return ui::CurrentBackend().MessageBox(owner, text, AfxGetAppName(),
                                           ApplyMessageBoxIconRule(type));
}

#include "component/CallsDlg.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/QuillonDlg.h"
#include "platform/ui/Backend.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApp.h"
#include "res/Resource.h"

namespace {
constexpr const char* kSaveName = "quillon-calls.txt";
constexpr const char* kTextFiles = "Text files (*.txt)|*.txt|All files (*.*)|*.*||";

// Writes `text` to `path`; the errno of a failure, or 0. A regular file
// already there (the tester agreed to replace it) is replaced only by a
// complete text: it is written beside it first, then renamed over it, so a
// disk that fills up leaves the earlier file whole. Anything else there (a
// link, a FIFO, a file that may not be written) is written as named.
int SaveText(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    const bool replaceable =
        !fs::exists(status) || (fs::is_regular_file(status) && ::access(path.c_str(), W_OK) == 0);
    const fs::path written =
        replaceable ? target.parent_path() / ("." + target.filename().string() + ".quillon-" +
                                              std::to_string(::getpid()) + ".part")
                    : target;
    errno = 0;
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    int error = 0;
    if (!out) {
        error = errno != 0 ? errno : EIO;
    } else if (written != target) {
        fs::rename(written, target, ec);
        error = ec ? ec.value() : 0;
    }
    if (error != 0 && written != target) fs::remove(written, ec);
    return error;
}

using D = CCallsDlg;
const ui::EventEntry<CCallsDlg> kEvents[] = {
    ui::OnClicked<&D::OnBnClickedOperationsOnly>(IDC_CALLS_OPERATIONS_ONLY),
    ui::OnClicked<&D::OnBnClickedCopy>(IDC_CALLS_COPY),
    ui::OnClicked<&D::OnBnClickedSave>(IDC_CALLS_SAVE),
};
}  // namespace

CCallsDlg::CCallsDlg(CWnd* owner) : CDialog(IDD_COMPONENT_CALLS, owner) {}

CCallsDlg::~CCallsDlg() {
    if (reading_ != nullptr && reading_ == calltrace::Current()) reading_->RemoveReader(this);
}

bool CCallsDlg::OnEvent(const ui::Event& event, LRESULT& result) {
    return ui::DispatchFrom(kEvents, *this, event, result);
}

void CCallsDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_CALLS_LIST, m_listCalls);
    DDX_Control(dx, IDC_CALLS_OPERATIONS_ONLY, m_chkOperationsOnly);
    DDX_Control(dx, IDC_CALLS_COPY, m_btnCopy);
    DDX_Control(dx, IDC_CALLS_SAVE, m_btnSave);
    DDX_Control(dx, IDCANCEL, m_btnClose);
}

BOOL CCallsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_chkOperationsOnly.SetCheck(BST_UNCHECKED);
    return TRUE;
}

void CCallsDlg::Show() {
    Create();
    reading_ = calltrace::Current();
    Refill();
    if (reading_ != nullptr) reading_->AddReader(this);
}

void CCallsDlg::Close(int result) {
    if (reading_ != nullptr && reading_ == calltrace::Current()) reading_->RemoveReader(this);
    reading_ = nullptr;
    EndDialog(result);
}

bool CCallsDlg::Shows(const calltrace::Line& line) const {
    if (m_chkOperationsOnly.GetCheck() != BST_CHECKED) return true;
    return line.kind == calltrace::LineKind::Operation || line.kind == calltrace::LineKind::Wait ||
           line.kind == calltrace::LineKind::Listing;
}

void CCallsDlg::Refill() {
    m_listCalls.ResetContent();
    if (reading_ == nullptr) return;
    for (const calltrace::Line& line : reading_->Lines())
        if (Shows(line)) m_listCalls.AddString(line.text, line.failed);
}

void CCallsDlg::Added(const calltrace::Line& line) {
    if (!Shows(line)) return;
    m_listCalls.AddString(line.text, line.failed);
    if (m_listCalls.GetCount() > static_cast<int>(calltrace::Trace::kKeptLines))
        m_listCalls.DeleteString(0);
}

void CCallsDlg::OnBnClickedOperationsOnly() {
    Refill();
}

std::string CCallsDlg::ShownText() const {
    std::string text;
    for (int i = 0; i < m_listCalls.GetCount(); ++i) text += m_listCalls.GetText(i) + "\n";
    return text;
}

void CCallsDlg::OnBnClickedCopy() {
    ui::SetClipboardText(ShownText());
}

void CCallsDlg::OnBnClickedSave() {
    CFileDialog dlg(FALSE, "txt", kSaveName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kTextFiles,
                    this);
    if (dlg.DoModal() != IDOK) return;
    const std::string path = dlg.GetPathName();
    const int error = SaveText(path, ShownText());
    if (error != 0)
        AfxMessageBox("The calls could not be saved in " + path + ": " + std::strerror(error) + ".",
                      MB_OK);
}

void CQuillonDlg::AppendCallsMenuItem(CMenu& menu) {
    // Without a trace there is nothing to show.
    if (calltrace::Current() == nullptr) return;
    const std::string text = LoadStringResource(IDS_COMPONENT_CALLS);
    if (!text.empty()) menu.AppendMenu(MF_STRING, IDM_COMPONENT_CALLS, text);
}

void CQuillonDlg::ShowComponentCalls() {
    if (!m_pCallsDlg) m_pCallsDlg = std::make_unique<CCallsDlg>(this);
    m_pCallsDlg->Show();
}

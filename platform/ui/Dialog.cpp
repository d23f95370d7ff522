#include "platform/ui/Dialog.h"

#include <cstdio>
#include <cstdlib>

#include "platform/com/ComError.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApp.h"

namespace {
// Aborts on an unknown ID, so template_ is never null in a constructed dialog.
const DialogTemplate& RequireTemplate(int id) {
    const DialogTemplate* t = ui::FindDialogTemplate(id);
    if (t == nullptr) {
        std::fprintf(stderr, "window layer: dialog template %d is not among the resources\n", id);
        std::abort();
    }
    return *t;
}
}  // namespace

// The direction of the exchange is not looked at: the first pass in either direction binds the
// wrapper.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.IsAttached()) return;  // bound once, as a subclassed control is
    CDialog& dialog = *dx->m_pDlgWnd;
    const ControlTemplate* t = dialog.Template().Find(id);
    if (t == nullptr) {
        std::fprintf(stderr, "window layer: dialog %d has no control %d\n", dialog.GetTemplateId(),
                     id);
        std::abort();
    }
    control.Attach(dialog, *t);
    dialog.RegisterControl(control);
}

CDialog::CDialog(int templateId, CWnd* parent)
    : templateId_(templateId), template_(&RequireTemplate(templateId)), owner_(parent) {
    text_ = template_->caption;
    style_ = template_->style;
    exStyle_ = template_->exStyle;
    hasSystemMenu_ = (template_->style & WS_SYSMENU) != 0;
}

// The wrappers of a derived dialog are gone by now, and each let go of its
// view as it went; what is left is unrealised, so no window outlives its dialog.
CDialog::~CDialog() {
    // The application must not keep a main window pointer to a destroyed dialog.
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    Unrealise();
    for (CWnd* c : controls_) c->Detach();
}

INT_PTR CDialog::DoModal() {
    // Clears what an earlier run left, so one object can be shown again. With ended_ still true,
    // Send would swallow errors silently.
    ended_ = false;
    focusId_ = 0;
    return ui::CurrentBackend().RunModal(*this);
}

BOOL CDialog::Create() {
    ended_ = false;
    ui::CurrentBackend().ShowModeless(*this);
    return TRUE;
}

BOOL CDialog::RunInitDialog() {
    initialised_ = true;
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    // This runs DoDataExchange, where DDX_Control binds the wrappers, so an override must call the
    // base before it uses them.
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::RegisterControl(CWnd& control) {
    // A control is listed, and bound to the view, only once however often it registers.
    for (CWnd* c : controls_)
        if (c == &control) return;
    controls_.push_back(&control);
    if (view_) view_->BindControl(control);
}

void CDialog::ForgetControl(CWnd& control) {
    std::erase(controls_, &control);
    control.SetObserver(nullptr);
    if (view_) view_->UnbindControl(control);
}

void CDialog::EndDialog(int result) {
    // Only records the end and tells the view; the calling handler still runs on to its own
    // return.
    result_ = result;
    ended_ = true;
    if (view_) view_->Ended();
}

void CDialog::Realised(std::unique_ptr<ui::DialogView> view) {
    view_ = std::move(view);
}

void CDialog::Unrealise() {
    // Observers are cleared before the view is destroyed, so no wrapper reports to something that
    // went with it.
    for (CWnd* c : controls_) c->SetObserver(nullptr);
    view_.reset();
}

CMenu* CDialog::GetSystemMenu(BOOL) {
    // The argument is ignored. The menu stays owned by the dialog, and callers must expect null
    // when the template lacks WS_SYSMENU.
    return hasSystemMenu_ ? &systemMenu_ : nullptr;
}

HICON CDialog::SetIcon(HICON icon, BOOL big) {
    HICON& slot = big ? bigIcon_ : smallIcon_;
    HICON previous = slot;
    slot = icon;
    if (view_) view_->IconChanged();
    return previous;
}

void CDialog::GetClientSize(int& width, int& height) const {
    width = height = 0;
    if (view_) view_->ClientSize(width, height);
}

CWnd* CDialog::GetDlgItem(int id) const {
    // Finds registered wrappers only: a template control that was never bound gives null, and so
    // does GetFocus when such a control has the focus.
    for (CWnd* c : controls_)
        if (c->GetDlgCtrlID() == id) return c;
    return nullptr;
}

void CDialog::SetFocusTo(int controlId) {
    // Stored before the view is told, so GetFocus already gives the new control during that call.
    focusId_ = controlId;
    if (view_) view_->FocusChanged(controlId);
}

namespace {
// Not owned: whoever sets a watcher must clear it before destroying it.
ui::EventWatcher* g_watcher = nullptr;
}  // namespace

void ui::SetEventWatcher(EventWatcher* watcher) {
    g_watcher = watcher;
}

LRESULT CDialog::Send(const ui::Event& event) {
    // The copy makes Before and After go to the same watcher even if a handler replaces it. An
    // event sent from inside a handler nests its own pair between these two.
    ui::EventWatcher* watcher = g_watcher;
    if (watcher) watcher->Before(*this, event);
    LRESULT result = 0;
    try {
        // Default runs only when OnEvent returns false; an OnEvent that returns true supplies the
        // result itself.
        if (!OnEvent(event, result)) result = Default(event);
    } catch (const _com_error& error) {
        if (!ended_) AfxMessageBox("Error: " + error.ErrorMessage(), MB_OK | MB_ICONERROR);
        result = 0;
    }
    if (watcher) watcher->After(*this, event);
    return result;
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    ui::Event e;
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    // A command packs the ID in the low 16 bits and the code in the next 16: 0x00020064 gives ID
    // 100 and code 2. Other messages keep ID and code 0.
    if (message == WM_COMMAND) {
        e.id = static_cast<int>(wParam & 0xFFFF);
        e.code = static_cast<UINT>((wParam >> 16) & 0xFFFF);
    }
    return Send(e);
}

LRESULT CDialog::Default(const ui::Event& event) {
    switch (event.message) {
        case WM_COMMAND:
            // IDOK and IDCANCEL act only as clicks. Other commands go to the application by ID
            // alone, without their code.
            if (event.code == BN_CLICKED && event.id == IDOK)
                OnOK();
            else if (event.code == BN_CLICKED && event.id == IDCANCEL)
                OnCancel();
            else if (CWinApp* app = AfxGetApp())
                app->OnCmdMsg(static_cast<UINT>(event.id));  // routed on to the application
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(event.wParam), event.lParam);
            return 0;
        default:
            return 0;
    }
}

void CDialog::OnClose() {
    // A dialog closes through its Cancel command.
    Send({WM_COMMAND, BN_CLICKED, IDCANCEL});
}

void CDialog::OnSysCommand(UINT command, LPARAM) {
    // Drops the low four bits: 0xF062 is handled as SC_CLOSE.
    switch (command & 0xFFF0) {
        case SC_CLOSE:
            // Sent as an event so a derived table can take it. By default it goes on through
            // OnClose and the Cancel command to EndDialog with result 2.
            SendMessage(WM_CLOSE);
            break;
        case SC_MINIMIZE:
            if (view_) view_->Minimize();
            break;
        default:
            break;
    }
}

// Outside a wait, Esc and Enter are dialog keys: Esc is the Cancel command;
// Enter clicks the focused push button, or is the OK command. While a wait
// pumps, keys reach the focused control: Enter on a list is its NM_RETURN, and
// nothing ends the dialog.
void CDialog::KeyPressed(ui::Key key) {
    CWnd* focused = GetFocus();
    // F1 asks for help in and out of a wait: the Help command, routed on.
    if (key == ui::Key::Help) {
        Send({WM_COMMAND, BN_CLICKED, static_cast<int>(ID_HELP)});
        return;
    }
    if (IsWaiting()) {
        if (key == ui::Key::Enter && focused && focused->GetKind() == ControlKind::ListView)
            Send({WM_NOTIFY, NM_RETURN, focused->GetDlgCtrlID()});
        return;
    }
    // A disabled button, a check box or no focus at all leaves this false, and Enter then means
    // OK.
    const bool button = focused && focused->IsWindowEnabled() &&
                        (focused->GetKind() == ControlKind::PushButton ||
                         focused->GetKind() == ControlKind::DefPushButton);
    switch (key) {
        case ui::Key::Escape:
            Send({WM_COMMAND, BN_CLICKED, IDCANCEL});
            break;
        case ui::Key::Enter:
            Send({WM_COMMAND, BN_CLICKED, button ? focused->GetDlgCtrlID() : IDOK});
            break;
        case ui::Key::Tab:
            break;
        case ui::Key::Help:
            break;
    }
}

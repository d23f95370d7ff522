/*
 * Keeps a control's state and tells the observer only when a value really changes. Each setter
 * stores the new value before it calls Changed, because an observer is told just the aspect and
 * reads the value back from the wrapper.
 */
#include "platform/ui/Wnd.h"

#include "platform/ui/Dialog.h"

CWnd::~CWnd() {
    if (parent_ != nullptr) parent_->ForgetControl(*this);
}

BOOL CWnd::EnableWindow(BOOL enable) {
    const BOOL wasDisabled = !enabled_;
    // Compared as bool, so any nonzero argument means enabled: passing 2 to an enabled control
    // changes nothing.
    if (enabled_ != static_cast<bool>(enable)) {
        enabled_ = enable;
        Changed(ui::Aspect::Enabled);
    }
    return wasDisabled;
}

BOOL CWnd::ShowWindow(int command) {
    const BOOL wasVisible = visible_;
    const bool show = command != SW_HIDE;
    if (visible_ != show) {
        visible_ = show;
        Changed(ui::Aspect::Visible);
    }
    return wasVisible;
}

void CWnd::SetWindowText(const std::string& text) {
    // A wait rewrites its fields at every poll; the same text again changes
    // nothing the window shows, so the backend is not told.
    if (text == text_) return;
    text_ = text;
    Changed(ui::Aspect::Text);
}

void CWnd::SetFocus() {
    if (parent_ != nullptr) parent_->SetFocusTo(id_);
}

// The fields are written without calling Changed, so a backend has to copy the whole state when it
// binds.
void CWnd::Attach(CDialog& parent, const ControlTemplate& control) {
    parent_ = &parent;
    id_ = control.id;
    kind_ = control.kind;
    style_ = control.style;
    exStyle_ = control.exStyle;
    enabled_ = (control.style & WS_DISABLED) == 0;
    visible_ = (control.style & WS_VISIBLE) != 0;
    text_ = control.caption ? control.caption : "";
}

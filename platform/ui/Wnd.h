#pragma once
#include <string>

#include "platform/ui/Defs.h"
#include "platform/ui/Template.h"

class CDialog;

namespace ui {
// What of a control's state changed, so a backend updates only that.
enum class Aspect {
    Enabled,
    Visible,
    Text,
    Check,
    Position,
    Items,
    Selection,
    Columns,
    RowsReset,
    RowInserted,
    RowDeleted,
    RowText,
    Style,
};

// A backend's view of one control: told of every state change.
class ControlObserver {
  public:
    virtual ~ControlObserver() = default;
    virtual void Changed(Aspect aspect, int row) = 0;
};
}  // namespace ui

// A window wrapper holds its control's state; it is the single source of
// truth, which a backend reflects into real widgets.
class CWnd {
  public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // A control wrapper leaves its dialog when it goes.
    virtual ~CWnd();

    int GetDlgCtrlID() const { return id_; }
    CDialog* GetParent() const { return parent_; }

    BOOL EnableWindow(BOOL enable = TRUE);  // returns whether it was disabled
    BOOL IsWindowEnabled() const { return enabled_; }
    BOOL ShowWindow(int command);  // returns whether it was visible
    BOOL IsWindowVisible() const { return visible_; }
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const { return text_; }
    int GetWindowTextLength() const { return static_cast<int>(text_.size()); }
    void SetFocus();
    DWORD GetStyle() const { return style_; }
    DWORD GetExStyle() const { return exStyle_; }
    ControlKind GetKind() const { return kind_; }

    // Binds the wrapper to a control of its dialog, taking the template's first state.
    virtual void Attach(CDialog& parent, const ControlTemplate& control);
    bool IsAttached() const { return parent_ != nullptr; }
    // The dialog goes first (a wrapper that outlives it): forget it.
    void Detach() {
        parent_ = nullptr;
        observer_ = nullptr;
    }

    // For backends: observe the state, and record what the user changed
    // without echoing it back.
    void SetObserver(ui::ControlObserver* observer) { observer_ = observer; }
    void NoteText(const std::string& text) { text_ = text; }

  protected:
    void Changed(ui::Aspect aspect, int row = -1) {
        if (observer_ != nullptr) observer_->Changed(aspect, row);
    }

    int id_ = 0;
    CDialog* parent_ = nullptr;
    bool enabled_ = true;
    bool visible_ = true;
    std::string text_;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    ControlKind kind_ = ControlKind::StaticText;
    ui::ControlObserver* observer_ = nullptr;
};

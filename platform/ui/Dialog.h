#pragma once
#include <memory>
#include <vector>

#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Template.h"
#include "platform/ui/Wnd.h"

namespace ui {
// A backend's realisation of one dialog window.
class DialogView {
  public:
    virtual ~DialogView() = default;
    virtual void BindControl(CWnd& control) = 0;
    // The wrapper is going away: the view lets go of it.
    virtual void UnbindControl(CWnd& control) = 0;
    virtual void FocusChanged(int controlId) = 0;
    virtual void Ended() = 0;
    virtual void IconChanged() = 0;
    virtual bool IsIconic() const = 0;
    virtual void Minimize() = 0;
    virtual void ClientSize(int& width, int& height) const = 0;
    virtual void DrawIcon(int x, int y, HICON icon) = 0;
};
}  // namespace ui

class CDialog;

namespace ui {
// Sees every event a dialog is sent, before its handlers run and after they
// return: a front that notes what a person does watches here.
class EventWatcher {
  public:
    virtual ~EventWatcher() = default;
    virtual void Before(CDialog& dialog, const Event& event) = 0;
    virtual void After(CDialog& dialog, const Event& event) = 0;
};
// One watcher at a time; null for none.
void SetEventWatcher(EventWatcher* watcher);
}  // namespace ui

class CDataExchange {
  public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* const m_pDlgWnd;
    const bool m_bSaveAndValidate;
};

// Binds a wrapper to the dialog's control with that ID.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
  public:
    explicit CDialog(int templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Shows the dialog without a modal loop of its own, beside its owner;
    // again after it was closed. It ends (EndDialog) by hiding, and is shown
    // again by the next Create.
    BOOL Create();
    // Whether a view or Create ran its initialisation.
    bool IsInitialised() const { return initialised_; }
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    CMenu* GetSystemMenu(BOOL revert);
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const { return big ? bigIcon_ : smallIcon_; }
    BOOL IsIconic() const { return view_ && view_->IsIconic(); }
    void GetClientSize(int& width, int& height) const;

    // Sends an event through the dialog's table and then the default handling.
    // A _com_error from a handler becomes a message box; the window stays up.
    // Once the dialog has ended (closed from inside a wait), a handler that
    // carries on stops quietly: its _com_error is swallowed.
    LRESULT Send(const ui::Event& event);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // A key the dialog's window received (see the layer's rules in Dialog.cpp).
    void KeyPressed(ui::Key key);

    const DialogTemplate& Template() const { return *template_; }
    int GetTemplateId() const { return templateId_; }
    CWnd* GetDlgItem(int id) const;
    CWnd* GetFocus() const { return GetDlgItem(focusId_); }
    int GetFocusId() const { return focusId_; }
    bool IsEnded() const { return ended_; }
    // True while a handler of this dialog pumps its messages (a wait): keys
    // then reach the focused control and are not dialog keys.
    bool IsWaiting() const { return waitDepth_ > 0; }
    class WaitScope {
      public:
        explicit WaitScope(CDialog& dialog) : dialog_(dialog) { ++dialog_.waitDepth_; }
        ~WaitScope() { --dialog_.waitDepth_; }
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

      private:
        CDialog& dialog_;
    };
    INT_PTR Result() const { return result_; }
    CWnd* GetOwner() const { return owner_; }

    // For backends: the realisation lifecycle and user focus.
    void Realised(std::unique_ptr<ui::DialogView> view);
    ui::DialogView* View() const { return view_.get(); }
    void Unrealise();
    BOOL RunInitDialog();
    void SetFocusTo(int controlId);
    void NoteFocus(int controlId) { focusId_ = controlId; }
    void RegisterControl(CWnd& control);
    void ForgetControl(CWnd& control);
    bool HasSystemMenu() const { return hasSystemMenu_; }
    const CMenu& SystemMenu() const { return systemMenu_; }

    // The default handling of window messages, for derived handlers to call on.
    void OnSysCommand(UINT command, LPARAM parameter);
    void OnPaint() {}
    void OnClose();

  protected:
    // A dialog class answers its own events here, usually with ui::DispatchFrom.
    virtual bool OnEvent(const ui::Event&, LRESULT&) { return false; }
    LRESULT Default(const ui::Event& event);

  private:
    int templateId_;
    const DialogTemplate* template_;
    CWnd* owner_;
    std::unique_ptr<ui::DialogView> view_;
    std::vector<CWnd*> controls_;
    CMenu systemMenu_;
    bool hasSystemMenu_ = false;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    int focusId_ = 0;
    int waitDepth_ = 0;
    bool ended_ = false;
    bool initialised_ = false;
    INT_PTR result_ = 0;
};

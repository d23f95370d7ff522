/*
 * Stands in for a real window system in tests: dialogs run without a display, and modal windows
 * are answered from queues filled beforehand. Dialogs and message boxes share one queue and file
 * dialogs have another, so the test queues each answer before the code that opens the window runs.
 * A top-level modal dialog is driven by posted input instead, while one opened inside it takes its
 * answer from the script. Every modal window is recorded as it opens, and a mismatch goes to the
 * failure handler, which aborts unless replaced.
 */
#include "platform/ui/headless/HeadlessBackend.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/ui/Controls.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/ListCtrl.h"
#include "platform/win/Sleep.h"

class HeadlessBackend::View : public ui::DialogView {
  public:
    View(HeadlessBackend& backend, const CDialog& dialog) : backend_(backend), dialog_(dialog) {}
    void BindControl(CWnd&) override {}
    void UnbindControl(CWnd&) override {}
    void FocusChanged(int) override {}
    void Ended() override {}
    void IconChanged() override {}
    bool IsIconic() const override { return backend_.iconic_; }
    void Minimize() override { backend_.iconic_ = true; }
    void ClientSize(int& width, int& height) const override {
        // Dialog units at the base units of the 8-point dialog font (6 x 13).
        width = dialog_.Template().cx * 6 / 4;
        // Integer division drops the fraction: a height of 100 units gives 1300 / 8 = 162 pixels.
        height = dialog_.Template().cy * 13 / 8;
    }
    void DrawIcon(int x, int y, HICON icon) override { backend_.drawn_ = DrawnIcon{x, y, icon}; }

  private:
    HeadlessBackend& backend_;
    const CDialog& dialog_;
};

HeadlessBackend::HeadlessBackend() {
    fail_ = [](const std::string& what) {
        std::fprintf(stderr, "headless backend: %s\n", what.c_str());
        std::abort();
    };
    // The clock moves before the hook runs, so a hook that reads NowMs sees the time after the
    // sleep.
    win::SetSleepFunction([this](DWORD ms) {
        nowMs_ += ms;
        ++sleeps_;
        if (sleepHook_) sleepHook_(ms);
    });
    ui::SetBackend(this);
}

// Both registrations lead back to this object, the sleep function through its captured pointer, so
// they must not outlive it.
HeadlessBackend::~HeadlessBackend() {
    win::SetSleepFunction(nullptr);
    ui::SetBackend(nullptr);
}

void HeadlessBackend::ExpectBox(const std::string& text, int answer) {
    boxScript_.push_back({text, answer});
}

void HeadlessBackend::ExpectFileDialog(std::optional<std::string> path) {
    fileScript_.push_back(std::move(path));
}

// The count is not lowered again, so every later RunModal answers its dialog from the script
// instead of draining posted input.
void HeadlessBackend::Open(CDialog& dialog) {
    ++openedByTest_;
    Realise(dialog);
}

void HeadlessBackend::ShowModeless(CDialog& dialog) {
    // A dialog that already has a view is left alone, so its initialisation does not run twice.
    if (dialog.View() == nullptr) Realise(dialog);
}

void HeadlessBackend::Realise(CDialog& dialog) {
    // The view is handed over first, so it is in place when the initialisation handlers run.
    dialog.Realised(std::make_unique<View>(*this, dialog));
    dialog.RunInitDialog();
}

int HeadlessBackend::AnswerModal(const std::string& text, const std::string& caption, UINT type,
                                 int unexpectedAnswer) {
    shown_.push_back({text, caption, type});
    // The hook runs before the script is read, so it may still queue the answer to this very box.
    if (whileOpen_) whileOpen_(shown_.back());
    // Only the front entry is compared, so order matters. On a mismatch that entry stays queued,
    // and unexpectedAnswer is used only if the failure handler returns.
    if (boxScript_.empty() || boxScript_.front().text != text) {
        fail_("unexpected modal window: \"" + text + "\"" +
              (boxScript_.empty() ? std::string()
                                  : " (expected \"" + boxScript_.front().text + "\")"));
        return unexpectedAnswer;
    }
    const int answer = boxScript_.front().answer;
    boxScript_.pop_front();
    return answer;
}

INT_PTR HeadlessBackend::RunModal(CDialog& dialog) {
    if (modalDepth_ > 0 || openedByTest_ > 0) {
        // A dialog opened from a running one: realised and initialised, then
        // answered from the script by its caption.
        Realise(dialog);
        // The previous value is put back afterwards, because a hook may open a further dialog
        // while this one is being answered.
        CDialog* const outer = std::exchange(answering_, &dialog);
        const int answer = AnswerModal(dialog.GetWindowText(), dialog.GetWindowText(), 0, IDCANCEL);
        answering_ = outer;
        dialog.EndDialog(answer);
        dialog.Unrealise();
        return answer;
    }
    ++modalDepth_;
    Realise(dialog);
    // Input posted so far, and any it posts in turn, runs here with the depth at 1, so a dialog it
    // opens takes the scripted branch.
    Drain();
    --modalDepth_;
    if (!dialog.IsEnded()) {
        fail_("the dialog \"" + dialog.GetWindowText() + "\" was left open: no input ended it");
        dialog.EndDialog(-1);
    }
    dialog.Unrealise();
    return dialog.Result();
}

int HeadlessBackend::MessageBox(CWnd*, const std::string& text, const std::string& caption,
                                UINT type) {
    const UINT buttons = type & MB_TYPEMASK;
    // Icon bits are masked off first, so an unscripted box answers IDOK only when OK is its sole
    // button, and IDCANCEL otherwise.
    return AnswerModal(text, caption, type, buttons == MB_OK ? IDOK : IDCANCEL);
}

INT_PTR HeadlessBackend::RunFileDialog(CFileDialog& dialog) {
    shown_.push_back({dialog.IsOpenDialog() ? "Open" : "Save As", "", 0});
    fileDialogs_.push_back({static_cast<bool>(dialog.IsOpenDialog()), dialog.Title(),
                            dialog.InitialFileName(), dialog.Flags(), dialog.Filter()});
    if (fileScript_.empty()) {
        fail_("unexpected file dialog");
        return IDCANCEL;
    }
    auto path = std::move(fileScript_.front());
    fileScript_.pop_front();
    // An entry without a path is a scripted Cancel, unlike an empty queue, which is a failure.
    if (!path) return IDCANCEL;
    dialog.SetPathName(*path);
    return IDOK;
}

void HeadlessBackend::Drain() {
    while (!posted_.empty()) {
        auto input = std::move(posted_.front());
        // Removed before it runs, since the input may pump messages and re-enter this loop, which
        // then goes on with the next entry.
        posted_.pop_front();
        input();
    }
}

void HeadlessBackend::PumpMessages(CWnd&) {
    ++pumps_;
    Drain();
}

int HeadlessBackend::SystemMetric(int index) const {
    return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

bool HeadlessBackend::Click(CDialog& dialog, int id) {
    CWnd* control = dialog.GetDlgItem(id);
    if (control == nullptr || !control->IsWindowEnabled() || !control->IsWindowVisible())
        return false;
    if (control->GetKind() == ControlKind::CheckBox) {
        auto* box = static_cast<CButton*>(control);
        // The box toggles before the click is sent, so the handler reads the new state.
        box->SetCheck(box->GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    }
    dialog.NoteFocus(id);
    dialog.Send({WM_COMMAND, BN_CLICKED, id});
    return true;
}

bool HeadlessBackend::SelectRow(CDialog& dialog, int listId, int row) {
    CWnd* control = dialog.GetDlgItem(listId);
    if (control == nullptr || control->GetKind() != ControlKind::ListView ||
        !control->IsWindowEnabled() || !control->IsWindowVisible())
        return false;
    auto* list = static_cast<CListCtrl*>(control);
    dialog.NoteFocus(listId);
    // A row past the end clears the selection: with 3 rows, row 3 becomes -1. The selection
    // changes before the click notification goes out.
    list->UserSelect(row < list->GetItemCount() ? row : -1);
    dialog.Send({WM_NOTIFY, NM_CLICK, listId});
    return true;
}

bool HeadlessBackend::DoubleClickRow(CDialog& dialog, int listId, int row) {
    if (!SelectRow(dialog, listId, row)) return false;
    dialog.Send({WM_NOTIFY, NM_DBLCLK, listId});
    return true;
}

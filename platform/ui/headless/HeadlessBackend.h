#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/Dialog.h"

// The backend for tests: windows exist only as the wrappers' state, modal
// windows are answered from a script, input is posted by the test and drained
// by PumpMessages, and Sleep runs in virtual time.
class HeadlessBackend : public ui::Backend {
  public:
    struct ShownBox {
        std::string text;
        std::string caption;
        UINT type;
    };
    using FailureHandler = std::function<void(const std::string&)>;

    HeadlessBackend();
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // --- the script of modal windows, answered in order ---
    // A message box or modal dialog (named by its caption) with exactly this text.
    void ExpectBox(const std::string& text, int answer = IDOK);
    // The next file dialog: the chosen path, or nothing for Cancel.
    void ExpectFileDialog(std::optional<std::string> path);
    // A test runs code while a box is open (for instance, to check that time
    // does not pass); it runs before the box is answered.
    void WhileBoxOpen(std::function<void(const ShownBox&)> action) {
        whileOpen_ = std::move(action);
    }
    // What each file dialog was opened with, in order.
    struct ShownFileDialog {
        bool open;
        std::string title;
        std::string initialFileName;
        DWORD flags;
        std::string filter;
    };
    const std::vector<ShownFileDialog>& FileDialogs() const { return fileDialogs_; }
    bool ScriptDone() const { return boxScript_.empty() && fileScript_.empty(); }
    const std::vector<ShownBox>& Boxes() const { return shown_; }
    // The dialog being answered while a WhileBoxOpen action runs; null for a
    // message box.
    CDialog* AnsweredDialog() const { return answering_; }
    void SetFailureHandler(FailureHandler handler) { fail_ = std::move(handler); }

    // --- dialogs and input ---
    // Realises the dialog and runs its initialisation, without a modal loop.
    void Open(CDialog& dialog);
    void Post(std::function<void()> input) { posted_.push_back(std::move(input)); }
    // The user's actions, dispatched at once; false when the control cannot
    // take them (missing, disabled or hidden).
    bool Click(CDialog& dialog, int id);
    bool SelectRow(CDialog& dialog, int listId, int row);
    bool DoubleClickRow(CDialog& dialog, int listId, int row);
    void Key(CDialog& dialog, ui::Key key) { dialog.KeyPressed(key); }
    void Focus(CDialog& dialog, int id) { dialog.NoteFocus(id); }
    void SetIconic(bool iconic) { iconic_ = iconic; }
    struct DrawnIcon {
        int x, y;
        HICON icon;
    };
    const std::optional<DrawnIcon>& LastDrawnIcon() const { return drawn_; }

    // --- virtual time ---
    uint64_t NowMs() const { return nowMs_; }
    uint64_t SleepCount() const { return sleeps_; }
    uint64_t PumpCount() const { return pumps_; }
    // Runs at every Sleep, after the clock moved (the fake component's clock).
    void OnSleep(std::function<void(DWORD)> hook) { sleepHook_ = std::move(hook); }

    // --- ui::Backend ---
    INT_PTR RunModal(CDialog& dialog) override;
    int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    INT_PTR RunFileDialog(CFileDialog& dialog) override;
    void PumpMessages(CWnd& window) override;
    int ComboItemHeight() const override { return 13; }
    int SystemMetric(int index) const override;
    void ShowModeless(CDialog& dialog) override;
    void SetClipboardText(const std::string& text) override { clipboard_ = text; }
    const std::string& ClipboardText() const { return clipboard_; }

  private:
    class View;
    int AnswerModal(const std::string& text, const std::string& caption, UINT type,
                    int unexpectedAnswer);
    void Drain();
    void Realise(CDialog& dialog);

    struct ScriptedBox {
        std::string text;
        int answer;
    };
    std::deque<ScriptedBox> boxScript_;
    std::deque<std::optional<std::string>> fileScript_;
    std::vector<ShownBox> shown_;
    std::vector<ShownFileDialog> fileDialogs_;
    std::deque<std::function<void()>> posted_;
    std::function<void(const ShownBox&)> whileOpen_;
    std::function<void(DWORD)> sleepHook_;
    FailureHandler fail_;
    uint64_t nowMs_ = 0;
    uint64_t sleeps_ = 0;
    uint64_t pumps_ = 0;
    bool iconic_ = false;
    std::string clipboard_;
    std::optional<DrawnIcon> drawn_;
    CDialog* answering_ = nullptr;
    int modalDepth_ = 0;
    int openedByTest_ = 0;
};

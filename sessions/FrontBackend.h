#pragma once
#include <functional>

#include "platform/ui/Backend.h"

namespace sessions {
// What a front does with the windows a person would answer. Each call gets
// `show`, which shows the window for real on the backend underneath.
class Front {
  public:
    virtual ~Front() = default;
    // The program's main window is about to run; `run` runs it to its end.
    virtual INT_PTR RunMain(CDialog& dialog, const std::function<INT_PTR()>& run) {
        (void)dialog;
        return run();
    }
    virtual int MessageBox(const std::string& text, UINT type,
                           const std::function<int()>& show) = 0;
    virtual INT_PTR FileDialog(CFileDialog& dialog, const std::function<INT_PTR()>& show) = 0;
    // A dialog opened from the main window (the About box).
    virtual INT_PTR Dialog(CDialog& dialog, const std::function<INT_PTR()>& show) = 0;
    // Input for the waiting window is about to be dispatched, and was.
    virtual void PumpStarts() {}
    virtual void Pumped(CWnd&) {}
};

// Stands between the window layer and a backend: everything goes through to
// the backend, except that the front sees (and may answer) every modal window.
class FrontBackend : public ui::Backend {
  public:
    FrontBackend(ui::Backend& inner, Front& front) : inner_(inner), front_(front) {}

    INT_PTR RunModal(CDialog& dialog) override;
    int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    INT_PTR RunFileDialog(CFileDialog& dialog) override;
    void PumpMessages(CWnd& window) override;
    int ComboItemHeight() const override { return inner_.ComboItemHeight(); }
    int SystemMetric(int index) const override { return inner_.SystemMetric(index); }
    void ShowModeless(CDialog& dialog) override { inner_.ShowModeless(dialog); }
    void SetClipboardText(const std::string& text) override { inner_.SetClipboardText(text); }

    // True while input is dispatched for a waiting window: what arrives then
    // comes from the person, not from the program.
    bool Pumping() const { return pumping_ > 0; }

  private:
    ui::Backend& inner_;
    Front& front_;
    CDialog* main_ = nullptr;
    int pumping_ = 0;
};
}  // namespace sessions

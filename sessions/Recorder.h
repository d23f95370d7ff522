#pragma once
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/ui/Dialog.h"
#include "sessions/FrontBackend.h"
#include "sessions/Session.h"

namespace sessions {
// Writes a session as a person works in the window: each action the dialog
// receives from them, with the boxes and file dialogs it brought and what the
// window showed once the component was idle again, one line a step.
class Recorder : public Front, public ui::EventWatcher {
  public:
    // Writes the header at once; `devices` is the device list in use, if any.
    Recorder(std::ostream& out, Variables variables, const std::optional<std::string>& devices);
    // Runs once the window shows (the front says there that it records).
    void OnStarted(std::function<void(CDialog&)> started) { started_ = std::move(started); }

    // For a dialog already open: the start step is what it shows now.
    void Attach(CDialog& dialog);
    // Writes what is still held back.
    void Finish();

    INT_PTR RunMain(CDialog& dialog, const std::function<INT_PTR()>& run) override;
    int MessageBox(const std::string& text, UINT type, const std::function<int()>& show) override;
    INT_PTR FileDialog(CFileDialog& dialog, const std::function<INT_PTR()>& show) override;
    INT_PTR Dialog(CDialog& dialog, const std::function<INT_PTR()>& show) override;
    void PumpStarts() override { pumpDepths_.push_back(depth_); }
    void Pumped(CWnd&) override { pumpDepths_.pop_back(); }

    void Before(CDialog& dialog, const ui::Event& event) override;
    void After(CDialog& dialog, const ui::Event& event) override;

  private:
    Json ActionOf(const CDialog& dialog, const ui::Event& event) const;
    void NoteInputs(Json& action);
    void RememberInputs();
    void Conclude(Step& step);
    void Write(const Step& step);
    void WriteStart();
    void NoteDialog(Json shown);

    std::ostream& out_;
    Variables variables_;
    std::function<void(CDialog&)> started_;
    CDialog* main_ = nullptr;
    bool startPending_ = false;
    std::optional<Step> current_;  // begun by the person, not yet written
    std::optional<Step> held_;     // a selection that a click may still complete
    std::map<int, std::string> inputs_;
    std::vector<int> pumpDepths_;
    int depth_ = 0;
    int next_ = 0;
};

// The name a session gives a box's answer ("OK", "Cancel", "Yes", "No").
std::string AnswerName(int answer);
int AnswerCode(const std::string& name);
}  // namespace sessions

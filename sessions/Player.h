#pragma once
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>

#include "component/Trace.h"
#include "sessions/FrontBackend.h"
#include "sessions/Outcome.h"
#include "sessions/Session.h"

namespace sessions {
// Plays a session on the window as a person would: each action once the
// window is idle, each box and file dialog answered as recorded, and what the
// window shows then compared with the record. A step that does not end within
// its limit is an error; the run goes on unless told to stop at the first
// step that does not pass.
class Player : public Front {
  public:
    struct Options {
        bool failFast = false;
        std::ostream* progress = nullptr;  // step N of M, and each difference
        // Runs before each step's action: a pause, to watch the window.
        std::function<void()> beforeAction;
        // Told of each step as soon as it has ended.
        std::function<void(const StepOutcome&)> stepEnded;
    };
    // `schedule` runs a function once the main window's own loop runs.
    Player(const Session& session, Variables variables, Options options,
           std::function<void(std::function<void()>)> schedule);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    const RunOutcome& Outcome() const { return outcome_; }
    // A fault the backend underneath reports (a window left open).
    void BackendFailure(const std::string& what);

    INT_PTR RunMain(CDialog& dialog, const std::function<INT_PTR()>& run) override;
    int MessageBox(const std::string& text, UINT type, const std::function<int()>& show) override;
    INT_PTR FileDialog(CFileDialog& dialog, const std::function<INT_PTR()>& show) override;
    INT_PTR Dialog(CDialog& dialog, const std::function<INT_PTR()>& show) override;
    void Pumped(CWnd& window) override;

  private:
    void Play();
    void Begin(size_t index);
    void RunStep(size_t index);
    void End();
    const Json* NextDialog(const char* kind, const std::string& shown);
    void Fail(const std::string& message);

    const Session& session_;
    Variables variables_;
    Options options_;
    std::function<void(std::function<void()>)> schedule_;
    CDialog* dialog_ = nullptr;
    RunOutcome outcome_;
    const Step* step_ = nullptr;
    StepOutcome* result_ = nullptr;
    size_t nextDialog_ = 0;
    size_t nextDuring_ = 0;
    Json shown_ = Json::array();
    std::chrono::steady_clock::time_point started_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    // What the component was asked during the step under way; none while
    // the trace is off.
    std::unique_ptr<calltrace::Capture> calls_;
};
}  // namespace sessions

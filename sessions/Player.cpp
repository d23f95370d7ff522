/*
 * Replays a recorded session on a live window and judges each step. RunMain opens step 0,
 * schedules Play and then runs the window; Play ends step 0 and takes the later steps one at a
 * time. Begin sets up a step's state (its outcome, the dialog and during positions, the deadline),
 * the overrides called while a handler runs use it up, and End compares, reports and clears it.
 * Begin and End must come in pairs, since the overrides reach the current step through pointers
 * that End sets to null.
 */
#include "sessions/Player.h"

#include <filesystem>
#include <ostream>
#include <sstream>
#include <thread>

#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Sleep.h"
#include "sessions/Actions.h"
#include "sessions/Observation.h"
#include "sessions/Recorder.h"

namespace sessions {
namespace {
using Clock = std::chrono::steady_clock;

// Thrown out of the window's wait when a step has run past its limit: the
// handler that waits is given up, as a person gives up on a hung program.
struct StepTimedOut {};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string DescribeDialog(const Json& shown) {
    if (shown.contains("box")) return "message box " + LineText(shown["box"]);
    if (shown.contains("window")) return "window " + LineText(shown["window"]);
    return "file dialog " + LineText(shown["file"]);
}

const char* StatusWord(StepOutcome::Status status) {
    switch (status) {
        case StepOutcome::Status::Passed:
            return "ok";
        case StepOutcome::Status::Failed:
            return "FAILED";
        case StepOutcome::Status::Error:
            return "ERROR";
    }
    return "?";
}
}  // namespace

// The session is kept by reference and step_ points into it, so it must outlive the player.
Player::Player(const Session& session, Variables variables, Options options,
               std::function<void(std::function<void()>)> schedule)
    : session_(session),
      variables_(std::move(variables)),
      options_(options),
      schedule_(std::move(schedule)) {
    if (calltrace::Trace* trace = calltrace::Current())
        calls_ = std::make_unique<calltrace::Capture>(*trace);
    outcome_.session = std::filesystem::path(session.path).filename().string();
    // The component runs in real time, so the window's waits do too.
    win::SetSleepFunction([this](DWORD ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // Checked only after a sleep, so a step can overrun by one sleep: with a limit of 2 s, a
        // 500 ms sleep begun at 1.9 s throws at 2.4 s. The deadline is cleared first, so that
        // sleeps made while the stack unwinds do not throw again.
        if (deadline_ && Clock::now() > *deadline_) {
            deadline_.reset();
            throw StepTimedOut{};
        }
    });
}

Player::~Player() {
    // The installed function captures this, so it must not stay in place after the player is gone.
    win::SetSleepFunction(nullptr);
}

INT_PTR Player::RunMain(CDialog& dialog, const std::function<INT_PTR()>& run) {
    dialog_ = &dialog;
    const auto runStarted = Clock::now();
    Begin(0);
    schedule_([this] { Play(); });
    const INT_PTR result = run();
    if (step_ != nullptr) End();  // the window ended before the session could play
    // Steps already begun each have an outcome, so the count is the index of the next one: if only
    // the start was begun in a session of 5 steps, 1 to 4 are marked as errors here. With failFast
    // they are left out of the outcome.
    for (size_t i = outcome_.steps.size(); i < session_.steps.size() && !options_.failFast; ++i) {
        Begin(i);
        result_->status = StepOutcome::Status::Error;
        result_->messages.push_back("not run: the window had closed");
        End();
    }
    outcome_.seconds = SecondsSince(runStarted);
    dialog_ = nullptr;
    return result;
}

void Player::Begin(size_t index) {
    step_ = &session_.steps[index];
    StepOutcome outcome;
    outcome.line = step_->line;
    outcome.name = "step " + std::to_string(step_->number) + ": " + Describe(step_->action);
    outcome_.steps.push_back(std::move(outcome));
    // Points into the vector, so it holds only until the next push_back; End clears it before
    // another step begins.
    result_ = &outcome_.steps.back();
    nextDialog_ = 0;
    nextDuring_ = 0;
    shown_ = Json::array();
    started_ = Clock::now();
    if (calls_) calls_->Take();  // what came between steps belongs to none
    if (options_.progress)
        // Numbered as the report names them: the start is step 0.
        *options_.progress << "[" << step_->number << "/" << session_.steps.back().number << "] "
                           << Describe(step_->action) << std::flush;
    // The start has no limit, so the time the window takes to open cannot time out.
    if (index > 0) {
        const double limit = step_->limitSeconds.value_or(session_.limitSeconds);
        deadline_ = started_ + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(limit));
    }
}

void Player::Fail(const std::string& message) {
    // Between steps there is no outcome to add to, and the message is dropped.
    if (result_ == nullptr) return;
    // An Error stays an Error; only a passed step turns into a failed one.
    if (result_->status == StepOutcome::Status::Passed)
        result_->status = StepOutcome::Status::Failed;
    result_->messages.push_back(message);
}

void Player::BackendFailure(const std::string& what) {
    Fail(what);
}

void Player::End() {
    deadline_.reset();
    // A step in error is not compared and its seen stays null; the boxes it showed and its calls
    // are still kept.
    if (result_->status != StepOutcome::Status::Error) {
        for (; nextDialog_ < step_->dialogs.size(); ++nextDialog_)
            Fail("expected " + DescribeDialog(step_->dialogs[nextDialog_]) + ", none came");
        for (; nextDuring_ < step_->during.size(); ++nextDuring_)
            Fail("could not " + Describe(step_->during[nextDuring_]) +
                 " during the step: nothing was running");
        Json actual = {{"result", ResultOf(shown_)}};
        // Real values for the comparison, since a session may name a varying cell's value; the
        // second look further down puts wildcards there for the report.
        const Json seen = Observe(*dialog_, variables_, false);
        for (const auto& [key, value] : seen.items()) actual[key] = value;
        for (const std::string& difference : Compare(step_->expect, actual, variables_))
            Fail(difference);
        result_->seconds = SecondsSince(started_);
        const Json recorded = Observe(*dialog_, variables_, true);
        result_->seen = {{"result", actual["result"]}};
        for (const auto& [key, value] : recorded.items()) result_->seen[key] = value;
    } else {
        result_->seconds = SecondsSince(started_);
    }
    result_->dialogs = shown_;
    if (calls_) result_->calls = calls_->Take();
    if (options_.progress) {
        *options_.progress << " ... " << StatusWord(result_->status) << "\n";
        for (const std::string& message : result_->messages)
            *options_.progress << "      " << message << "\n";
        // A failing step shows what the component was asked and answered.
        if (result_->status != StepOutcome::Status::Passed && !result_->calls.empty()) {
            *options_.progress << "      component calls of the step:\n";
            for (const std::string& call : result_->calls)
                *options_.progress << "        " << call << "\n";
        }
        *options_.progress << std::flush;
    }
    if (options_.stepEnded) options_.stepEnded(*result_);
    step_ = nullptr;
    result_ = nullptr;
}

void Player::Play() {
    End();  // the start: what the window showed once it opened
    for (size_t i = 1; i < session_.steps.size(); ++i) {
        const bool passed = outcome_.steps.back().status == StepOutcome::Status::Passed;
        if (options_.failFast && !passed) break;
        RunStep(i);
    }
    if (!dialog_->IsEnded()) dialog_->EndDialog(IDCANCEL);
}

void Player::RunStep(size_t index) {
    Begin(index);
    if (dialog_->IsEnded()) {
        result_->status = StepOutcome::Status::Error;
        result_->messages.push_back("the window has closed");
        End();
        return;
    }
    try {
        // Begin has already started the clock, so a pause here counts toward the step's limit and
        // its seconds.
        if (options_.beforeAction) options_.beforeAction();
        if (auto problem = Perform(*dialog_, step_->action)) Fail(*problem);
    } catch (const StepTimedOut&) {
        const double limit = step_->limitSeconds.value_or(session_.limitSeconds);
        result_->status = StepOutcome::Status::Error;
        std::ostringstream seconds;
        seconds << limit;
        result_->messages.push_back("did not end within " + seconds.str() +
                                    " s: the window still waited for the component");
    }
    End();
}

// Returns the entry to answer from, or null when another dialog came, which callers then dismiss.
// A dialog of another kind leaves the entry waiting: if a box is expected and a window comes,
// nextDialog_ stays put, and a later box can still match or End reports it missing. The right kind
// with another text uses the entry up, so it is reported once.
const Json* Player::NextDialog(const char* kind, const std::string& shown) {
    if (step_ == nullptr || nextDialog_ >= step_->dialogs.size()) {
        Fail("unexpected " + std::string(kind) + " " + LineText(Json(shown)));
        return nullptr;
    }
    const Json& expected = step_->dialogs[nextDialog_];
    if (!expected.contains(kind)) {
        Fail("unexpected " + std::string(kind) + " " + LineText(Json(shown)) + " (expected " +
             DescribeDialog(expected) + ")");
        return nullptr;
    }
    ++nextDialog_;
    if (expected[kind] != shown) {
        Fail(std::string(kind) + ": expected " + LineText(expected[kind]) + ", got " +
             LineText(Json(shown)));
        return nullptr;
    }
    return &expected;
}

// Nothing is shown: the answer comes from the session, OK where the entry names none.
int Player::MessageBox(const std::string& text, UINT type, const std::function<int()>&) {
    const Json* expected = NextDialog("box", text);
    const int answer =
        expected ? AnswerCode(expected->value("answer", "OK")) : ui::DismissedAnswer(type);
    shown_.push_back({{"box", text}, {"answer", AnswerName(answer)}});
    return answer;
}

INT_PTR Player::FileDialog(CFileDialog& dialog, const std::function<INT_PTR()>&) {
    const Json* expected = NextDialog("file", dialog.IsOpenDialog() ? "Open" : "Save As");
    // Entered as cancelled first, so each early return below leaves a null path; only an accepted
    // path replaces it.
    shown_.push_back({{"file", dialog.IsOpenDialog() ? "Open" : "Save As"}, {"path", nullptr}});
    if (expected == nullptr || (*expected)["path"].is_null()) return IDCANCEL;
    std::string problem;
    const auto path = variables_.Expand((*expected)["path"].get<std::string>(), &problem);
    if (!path) {
        Fail(problem);
        return IDCANCEL;
    }
    dialog.SetPathName(*path);
    // The session's own spelling is kept, not the expanded path, so the report reads like the
    // recording.
    shown_.back()["path"] = (*expected)["path"];
    return IDOK;
}

INT_PTR Player::Dialog(CDialog& dialog, const std::function<INT_PTR()>&) {
    const std::string caption =
        dialog.GetWindowText().empty() ? dialog.Template().caption : dialog.GetWindowText();
    const Json* expected = NextDialog("window", caption);
    const INT_PTR answer = expected ? AnswerCode(expected->value("answer", "OK")) : IDCANCEL;
    shown_.push_back({{"window", caption}, {"answer", AnswerName(static_cast<int>(answer))}});
    return answer;
}

void Player::Pumped(CWnd& window) {
    if (step_ == nullptr || &window != dialog_ || nextDuring_ >= step_->during.size()) return;
    // Moved on before performing, so a pump nested inside this action takes the next one instead
    // of repeating it.
    const Json& action = step_->during[nextDuring_++];
    if (auto problem = Perform(*dialog_, action)) Fail(*problem);
}
}  // namespace sessions

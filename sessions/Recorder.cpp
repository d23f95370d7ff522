/*
 * Turns what happens in a window into the lines of a session. Before decides whether an event is
 * the person's and opens a step for it, the box, file and window overrides add what they showed,
 * and After observes the window and writes the step once the outermost event has returned. A bare
 * selection waits in held_ until the next action or Finish, because a click may still complete it.
 * Numbers are given at writing, so a held step must be written before newer ones.
 */
#include "sessions/Recorder.h"

#include "platform/ui/Controls.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/ListCtrl.h"
#include "sessions/Actions.h"
#include "sessions/Observation.h"

namespace sessions {
namespace {
struct AnswerNameEntry {
    int code;
    const char* name;
};
constexpr AnswerNameEntry kAnswerNames[] = {
    {IDOK, "OK"}, {IDCANCEL, "Cancel"}, {IDYES, "Yes"}, {IDNO, "No"}};

bool IsInput(const CWnd& control) {
    if (control.GetKind() == ControlKind::ComboBox) return true;
    return control.GetKind() == ControlKind::Edit && (control.GetStyle() & ES_READONLY) == 0;
}

std::string InputValue(const CWnd& control) {
    if (control.GetKind() != ControlKind::ComboBox) return control.GetWindowText();
    const auto& combo = static_cast<const CComboBox&>(control);
    return combo.GetCurSel() < 0 ? std::string() : combo.GetLBText(combo.GetCurSel());
}

Json RowAction(const char* kind, const CListCtrl& list, int row) {
    Json action = {{kind, list.GetDlgCtrlID()}, {"row", row}};
    if (row >= 0 && row < list.GetItemCount())
        action["text"] = list.GetItemText(row, RowNameColumn(list.GetDlgCtrlID()));
    return action;
}
}  // namespace

std::string AnswerName(int answer) {
    for (const auto& entry : kAnswerNames)
        if (entry.code == answer) return entry.name;
    // Codes outside the table become Cancel: IDRETRY is written as "Cancel" and read back as
    // IDCANCEL.
    return "Cancel";
}

int AnswerCode(const std::string& name) {
    for (const auto& entry : kAnswerNames)
        if (name == entry.name) return entry.code;
    return IDCANCEL;
}

Recorder::Recorder(std::ostream& out, Variables variables,
                   const std::optional<std::string>& devices)
    : out_(out), variables_(std::move(variables)) {
    std::optional<std::string> written;
    if (devices) written = variables_.Contract(*devices);
    out_ << LineText(SessionHeader(written)) << '\n' << std::flush;
}

void Recorder::Attach(CDialog& dialog) {
    main_ = &dialog;
    current_ = Step{};
    current_->action = {{"start", true}};
    WriteStart();
}

INT_PTR Recorder::RunMain(CDialog& dialog, const std::function<INT_PTR()>& run) {
    main_ = &dialog;
    current_ = Step{};
    current_->action = {{"start", true}};
    // The start is written at the first event Before sees, or below if none came.
    startPending_ = true;
    const INT_PTR result = run();
    if (startPending_) WriteStart();
    Finish();
    main_ = nullptr;
    return result;
}

void Recorder::WriteStart() {
    // Cleared before the callback, so events it causes do not write the start again. The callback
    // runs before the observation, so its changes to the window are part of the start step.
    startPending_ = false;
    if (started_) started_(*main_);
    Conclude(*current_);
    Write(*current_);
    current_.reset();
}

void Recorder::Finish() {
    // The held selection is older than the current step and so goes first; after the resets a
    // second call writes nothing.
    if (held_) Write(*held_);
    held_.reset();
    if (current_ && main_) {
        Conclude(*current_);
        Write(*current_);
    }
    current_.reset();
}

void Recorder::NoteDialog(Json shown) {
    if (current_) current_->dialogs.push_back(std::move(shown));
}

int Recorder::MessageBox(const std::string& text, UINT, const std::function<int()>& show) {
    const int answer = show();
    NoteDialog({{"box", text}, {"answer", AnswerName(answer)}});
    return answer;
}

INT_PTR Recorder::FileDialog(CFileDialog& dialog, const std::function<INT_PTR()>& show) {
    const INT_PTR result = show();
    Json path = nullptr;
    if (result == IDOK) path = variables_.Contract(dialog.GetPathName());
    NoteDialog({{"file", dialog.IsOpenDialog() ? "Open" : "Save As"}, {"path", path}});
    return result;
}

INT_PTR Recorder::Dialog(CDialog& dialog, const std::function<INT_PTR()>& show) {
    // Taken before the window runs, by the same rule as in Player::Dialog, which compares its
    // caption with this one.
    const std::string caption =
        dialog.GetWindowText().empty() ? dialog.Template().caption : dialog.GetWindowText();
    const INT_PTR result = show();
    NoteDialog({{"window", caption}, {"answer", AnswerName(static_cast<int>(result))}});
    return result;
}

Json Recorder::ActionOf(const CDialog& dialog, const ui::Event& event) const {
    if (event.message == WM_CLOSE) return {{"close", true}};
    if (event.message == WM_SYSCOMMAND) return {{"system", static_cast<UINT>(event.wParam)}};
    if (event.message == WM_COMMAND && event.code == BN_CLICKED) {
        const CWnd* control = dialog.GetDlgItem(event.id);
        if (control == nullptr) return {{"command", event.id}};
        return {{"click", event.id}, {"text", control->GetWindowText()}};
    }
    // Other commands, such as an edit box's change notice, end here: typed text is picked up by
    // NoteInputs at the next action.
    if (event.message != WM_NOTIFY) return nullptr;
    const CWnd* control = dialog.GetDlgItem(event.id);
    if (control == nullptr || control->GetKind() != ControlKind::ListView) return nullptr;
    const auto& list = static_cast<const CListCtrl&>(*control);
    if (event.code == LVN_ITEMCHANGED) {
        // Only a row becoming selected is the person's doing; the row that
        // lost the selection goes with it.
        if (!(event.newState & LVIS_SELECTED) || (event.oldState & LVIS_SELECTED)) return nullptr;
        Json action = RowAction("select", list, event.item);
        action["click"] = false;
        return action;
    }
    if (event.code == NM_CLICK) {
        Json action = RowAction("select", list, list.GetSelectionMark());
        action["click"] = true;
        return action;
    }
    if (event.code == NM_DBLCLK) return RowAction("double_click", list, list.GetSelectionMark());
    if (event.code == NM_RETURN) return {{"enter", event.id}};
    return nullptr;
}

// Taken anew after each step, so that values the program set meanwhile are not laid to the person.
// Only controls that exist are listed, as NoteInputs dereferences them untested.
void Recorder::RememberInputs() {
    inputs_.clear();
    if (main_ == nullptr) return;
    for (const ControlTemplate& c : main_->Template().controls)
        if (const CWnd* control = main_->GetDlgItem(c.id); control && IsInput(*control))
            inputs_[c.id] = InputValue(*control);
}

// Adds the inputs changed since the last look: if control 7 held "a" and now holds "b", the
// action's inputs get "b" under the key "7". Storing the new value keeps the change from being
// written twice.
void Recorder::NoteInputs(Json& action) {
    for (auto& [id, known] : inputs_) {
        const std::string now = InputValue(*main_->GetDlgItem(id));
        if (now == known) continue;
        action["inputs"][std::to_string(id)] = now;
        known = now;
    }
}

void Recorder::Before(CDialog& dialog, const ui::Event& event) {
    if (&dialog != main_) return;
    // Must come before a step is opened below, which would replace the start still waiting in
    // current_.
    if (startPending_) WriteStart();
    ++depth_;
    // The person acts at the top, or through the input a wait dispatches;
    // anything deeper is the program sending to itself.
    const bool person = depth_ == 1 || (!pumpDepths_.empty() && depth_ == pumpDepths_.back() + 1);
    if (!person) return;
    Json action = ActionOf(dialog, event);
    if (action.is_null()) return;
    NoteInputs(action);
    // Input during a wait: a click runs at depth 1, PumpStarts notes 1, and an event at depth 2 is
    // then the person's and joins the open step. Depth 2 with no pump is the program's own and has
    // already been left out.
    if (depth_ > 1) {
        if (current_) current_->during.push_back(std::move(action));
        return;
    }
    if (held_) {
        const Json& selected = held_->action;
        // The click that ends a selection by mouse belongs to it.
        if (action.contains("select") && action["click"] == true &&
            selected["select"] == action["select"] && selected["row"] == action["row"] &&
            !action.contains("inputs")) {
            // Selecting row 5 is held with click false; a click on row 5 then reopens that step,
            // and After observes the window afresh, so both become one step. A moved-from optional
            // still holds a value, hence the reset.
            current_ = std::move(held_);
            held_.reset();
            current_->action["click"] = true;
            return;
        }
        Write(*held_);
        held_.reset();
    }
    current_ = Step{};
    current_->number = next_;
    current_->action = std::move(action);
}

void Recorder::After(CDialog& dialog, const ui::Event&) {
    if (&dialog != main_) return;
    --depth_;
    if (depth_ != 0 || !current_) return;
    Conclude(*current_);
    if (current_->action.contains("select") && current_->action["click"] == false)
        held_ = std::move(current_);
    else
        Write(*current_);
    current_.reset();
}

void Recorder::Conclude(Step& step) {
    step.expect = Observe(*main_, variables_, true);
    // The operation's result comes first, as a reader looks for it first.
    Json expect = {{"result", ResultOf(step.dialogs)}};
    for (auto& [key, value] : step.expect.items()) expect[key] = value;
    step.expect = std::move(expect);
    RememberInputs();
}

void Recorder::Write(const Step& step) {
    Step numbered = step;
    // Replaces the number set in Before; the start, written first, gets 0.
    numbered.number = next_++;
    out_ << LineText(StepLine(numbered)) << '\n' << std::flush;
}
}  // namespace sessions

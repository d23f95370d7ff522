/*
 * Checks, describes and carries out user actions written as JSON objects. FindAction picks the
 * kind from the key that is present; CheckAction tests the fields against the dialog's template,
 * while Perform acts on the live window. Perform applies the inputs first, refuses a control that
 * is absent, hidden or disabled, and then sends the dialog the messages for that kind. It converts
 * values and casts controls without testing their types again, so an action should have passed
 * CheckAction for the same dialog first. CheckAction reports success by an empty string, Perform
 * by no value.
 */
#include "sessions/Actions.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "res/Resource.h"

namespace sessions {
namespace {
bool IsButton(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
           kind == ControlKind::CheckBox;
}

// A combo box counts whatever its style bits are, because ES_READONLY has its meaning for edits
// only. A read-only edit is refused, since nobody could type into it.
bool IsInput(const ControlTemplate& control) {
    if (control.kind == ControlKind::ComboBox) return true;
    return control.kind == ControlKind::Edit && (control.style & ES_READONLY) == 0;
}

std::string Quoted(const std::string& text) {
    return LineText(Json(text));
}

// Control IDs and commands are 16-bit, as the window's are; a row index
// beyond this is no list's.
constexpr std::int64_t kMaxId = 0xFFFF;
// Fits an int, so FindRow can read a checked row as int without loss.
constexpr std::int64_t kMaxRow = 10'000'000;

// The fields each kind of action may carry besides its own key.
struct ActionFields {
    ActionKind kind;
    // Kinds with fewer than five fields leave the remaining slots as empty views, which Allowed
    // must not take for names.
    std::string_view keys[5];
};
constexpr ActionFields kFields[] = {
    {ActionKind::Start, {"start", "inputs"}},
    {ActionKind::Close, {"close", "inputs"}},
    {ActionKind::Click, {"click", "text", "inputs"}},
    {ActionKind::Command, {"command", "inputs"}},
    {ActionKind::System, {"system", "inputs"}},
    {ActionKind::Select, {"select", "row", "text", "click", "inputs"}},
    {ActionKind::DoubleClick, {"double_click", "row", "text", "inputs"}},
    {ActionKind::Enter, {"enter", "inputs"}},
};

bool Allowed(ActionKind kind, const std::string& key) {
    // The unused slots compare equal to an empty string, so without this test {"start": true, "":
    // 1} would pass as having known fields only.
    if (key.empty()) return false;
    for (const ActionFields& fields : kFields)
        if (fields.kind == kind)
            return std::find(std::begin(fields.keys), std::end(fields.keys), key) !=
                   std::end(fields.keys);
    return false;
}

// The column that names a row, as a person names it: the item list's first
// column is the item's type, its second the item's name.
struct NameColumn {
    int listId;
    int column;
};
constexpr NameColumn kNameColumns[] = {
    {IDC_DEVICE_LIST, 0},
    {IDC_ITEM_LIST, 1},
    {IDC_MEMORY_LIST, 0},
};

// Looks each key up as a control ID in the template, so it needs no window. Stops at the first
// problem; an empty object passes.
std::string CheckInputs(const Json& inputs, const DialogTemplate& dialog) {
    if (!inputs.is_object()) return "\"inputs\" must be an object";
    for (const auto& [key, value] : inputs.items()) {
        // Five digits at most keep std::stoi within int: "99999" converts, while "99999999999"
        // would make it throw. Signs, spaces and the empty key fail here too.
        const bool digits =
            !key.empty() && key.size() <= 5 && std::all_of(key.begin(), key.end(), [](char c) {
                // isdigit is undefined for negative values, which a plain char can hold for bytes
                // outside ASCII.
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            });
        const ControlTemplate* control = digits ? dialog.Find(std::stoi(key)) : nullptr;
        if (control == nullptr || !IsInput(*control))
            return "unknown control " + Quoted(key) + " in \"inputs\": no edit or combo box";
        if (!value.is_string()) return "the input of " + key + " must be text";
    }
    return {};
}

std::string ControlName(const CWnd& control) {
    std::string name = "control " + std::to_string(control.GetDlgCtrlID());
    if (!control.GetWindowText().empty()) name += " " + Quoted(control.GetWindowText());
    return name;
}

// Why a person could not use the control now, or empty.
std::string Unusable(CDialog& dialog, int id) {
    CWnd* control = dialog.GetDlgItem(id);
    if (control == nullptr) return "there is no control " + std::to_string(id);
    if (!control->IsWindowVisible()) return ControlName(*control) + " is hidden";
    if (!control->IsWindowEnabled()) return ControlName(*control) + " is disabled";
    return {};
}

// Fills the controls one by one and stops at the first that fails, leaving those already filled as
// they are. Each is tested just before its turn, so the effect of earlier inputs counts. The keys
// go straight to std::stoi, which relies on CheckInputs having passed them.
std::optional<std::string> ApplyInputs(CDialog& dialog, const Json& inputs) {
    for (const auto& [key, value] : inputs.items()) {
        const int id = std::stoi(key);
        if (auto why = Unusable(dialog, id); !why.empty()) return "cannot type into it: " + why;
        CWnd* control = dialog.GetDlgItem(id);
        const std::string text = value.get<std::string>();
        if (control->GetKind() == ControlKind::ComboBox) {
            auto* combo = static_cast<CComboBox*>(control);
            // An entry must equal the text in full, case included. The loop runs on after a match,
            // so of equal entries the last is chosen; -1 means none matched.
            int index = -1;
            for (int i = 0; i < combo->GetCount(); ++i)
                if (combo->GetLBText(i) == text) index = i;
            if (index < 0) {
                std::string entries;
                for (int i = 0; i < combo->GetCount(); ++i)
                    entries += (i ? ", " : "") + Quoted(combo->GetLBText(i));
                return "combo box " + key + " has no entry " + Quoted(text) + "; its entries are " +
                       entries;
            }
            combo->SetCurSel(index);
        } else {
            control->SetWindowText(text);
        }
    }
    return std::nullopt;
}

// The row the action means: its recorded index when the name there still
// matches, else the row that shows that name.
std::optional<int> FindRow(const CListCtrl& list, const Json& action, std::string& problem) {
    const int row = action.value("row", -1);
    if (!action.contains("text")) {
        // Only the upper end is tested: with 3 rows, 3 is refused and 2 accepted, while -1, also
        // the value of a missing row, passes through to Perform.
        if (row >= list.GetItemCount()) {
            problem = "list " + std::to_string(list.GetDlgCtrlID()) + " has no row " +
                      std::to_string(row);
            return std::nullopt;
        }
        return row;
    }
    const std::string text = action["text"].get<std::string>();
    const int column = RowNameColumn(list.GetDlgCtrlID());
    // Trying the recorded index first settles lists with equal names: with "Music" in rows 1 and 4
    // and row 4 recorded, row 4 is returned, where the search below would stop at row 1. If the
    // name has moved, the search finds its new row.
    if (row >= 0 && row < list.GetItemCount() && list.GetItemText(row, column) == text) return row;
    for (int r = 0; r < list.GetItemCount(); ++r)
        if (list.GetItemText(r, column) == text) return r;
    problem = "list " + std::to_string(list.GetDlgCtrlID()) + " has no row " + Quoted(text);
    return std::nullopt;
}
}  // namespace

// A list that is not in the table falls back to its first column.
int RowNameColumn(int listId) {
    for (const NameColumn& entry : kNameColumns)
        if (entry.listId == listId) return entry.column;
    return 0;
}

// The order of kActions decides when several keys match: {"select": 1004, "click": true} is a
// Select because that entry comes before click. The result points into the constant table, so
// callers may keep it.
const ActionSpec* FindAction(const Json& action) {
    if (!action.is_object()) return nullptr;
    for (const ActionSpec& spec : kActions)
        if (action.contains(spec.key)) return &spec;
    return nullptr;
}

// Works from the template alone; whether the control is visible and enabled is left to Perform.
// Field names are tested first, then the optional fields' values, then the value under the kind's
// own key.
std::string CheckAction(const Json& action, const DialogTemplate& dialog) {
    const ActionSpec* spec = FindAction(action);
    if (spec == nullptr) return "the action names no kind (click, select, double_click, ...)";
    const std::string kind = spec->key;
    // This also catches an action that names two kinds: {"start": true, "close": true} is found as
    // Start, whose fields do not include close.
    for (const auto& [key, value] : action.items()) {
        if (!Allowed(spec->kind, key))
            return "unknown field \"" + key + "\" in a \"" + kind + "\" action";
    }
    const Json& target = action[spec->key];
    if (action.contains("inputs"))
        if (auto problem = CheckInputs(action["inputs"], dialog); !problem.empty()) return problem;
    if (action.contains("text") && !action["text"].is_string()) return "\"text\" must be text";
    if (action.contains("row") && !WholeIn(action["row"], -1, kMaxRow))
        return "\"row\" must be a whole number from -1 to " + std::to_string(kMaxRow);
    // In a Select action click is a flag; in a Click action the same key holds the control ID,
    // which the switch checks.
    if (spec->kind == ActionKind::Select && action.contains("click") &&
        !action["click"].is_boolean())
        return "\"click\" of a selection must be true or false";
    switch (spec->kind) {
        case ActionKind::Start:
        case ActionKind::Close:
            // Compares the JSON value itself with true, so false, 1 and "true" are refused.
            return target == true ? std::string() : "\"" + kind + "\" must be true";
        case ActionKind::Command:
        case ActionKind::System:
            return WholeIn(target, 0, kMaxId)
                       ? std::string()
                       : "\"" + kind + "\" must be a whole number from 0 to " +
                             std::to_string(kMaxId);
        case ActionKind::Click:
        case ActionKind::Select:
        case ActionKind::DoubleClick:
        case ActionKind::Enter: {
            if (!WholeIn(target, 0, kMaxId)) return "\"" + kind + "\" must be a control ID";
            const ControlTemplate* control = dialog.Find(target.get<int>());
            // Click needs a button or check box, the other three kinds a list view. An ID of the
            // wrong kind gets the same message as one that is absent.
            const bool fits = control != nullptr && (spec->kind == ActionKind::Click
                                                         ? IsButton(control->kind)
                                                         : control->kind == ControlKind::ListView);
            if (!fits)
                return "unknown control " + std::to_string(target.get<int>()) + " for \"" + kind +
                       "\"" +
                       (spec->kind == ActionKind::Click ? ": no button or check box" : ": no list");
            return {};
        }
    }
    return {};
}

// Joins the parts in a fixed order: key, target, row, text, inputs. Start and Close return a set
// phrase without their inputs, and a selection's click flag is not shown.
std::string Describe(const Json& action) {
    const ActionSpec* spec = FindAction(action);
    if (spec == nullptr) return "?";
    std::string text = spec->key;
    if (spec->kind == ActionKind::Start) return "start the window";
    if (spec->kind == ActionKind::Close) return "close the window";
    text += " " + LineText(action[spec->key]);
    if (action.contains("row")) text += " row " + LineText(action["row"]);
    if (action.contains("text")) text += " " + LineText(action["text"]);
    if (action.contains("inputs")) text += " with " + LineText(action["inputs"]);
    return text;
}

// A returned problem does not mean that nothing happened: some inputs may already be set, and a
// click on a button with another caption is still sent.
std::optional<std::string> Perform(CDialog& dialog, const Json& action) {
    const ActionSpec* spec = FindAction(action);
    if (spec == nullptr) return "the action names no kind";
    if (action.contains("inputs"))
        if (auto problem = ApplyInputs(dialog, action["inputs"])) return problem;
    switch (spec->kind) {
        case ActionKind::Start:
            return std::nullopt;
        case ActionKind::Close:
            dialog.SendMessage(WM_CLOSE);
            return std::nullopt;
        case ActionKind::System:
            dialog.SendMessage(WM_SYSCOMMAND, action["system"].get<UINT>());
            return std::nullopt;
        case ActionKind::Command:
            // Sent with a button's click code but without looking for a control, so an ID that has
            // no button works too.
            dialog.Send({WM_COMMAND, BN_CLICKED, action["command"].get<int>()});
            return std::nullopt;
        case ActionKind::Click: {
            const int id = action["click"].get<int>();
            if (auto why = Unusable(dialog, id); !why.empty()) return "cannot click: " + why;
            CWnd* control = dialog.GetDlgItem(id);
            // Compared before the click, because a handler may change the caption. A difference is
            // only noted: the click goes ahead and the message is returned afterwards.
            std::optional<std::string> mismatch;
            if (action.contains("text") && action["text"] != control->GetWindowText())
                mismatch = "control " + std::to_string(id) + " reads " +
                           Quoted(control->GetWindowText()) + ", not " + LineText(action["text"]);
            if (control->GetKind() == ControlKind::CheckBox) {
                auto* box = static_cast<CButton*>(control);
                // Switched before the command goes out, so that a handler reading the check state
                // finds the new one. Any state other than checked becomes checked.
                box->SetCheck(box->GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
            }
            dialog.SetFocusTo(id);
            dialog.Send({WM_COMMAND, BN_CLICKED, id});
            return mismatch;
        }
        case ActionKind::Select:
        case ActionKind::DoubleClick:
        case ActionKind::Enter: {
            const int id = action[spec->key].get<int>();
            if (auto why = Unusable(dialog, id); !why.empty()) return "cannot use the list: " + why;
            // The cast rests on the ID being a list view, which CheckAction tests against the
            // template.
            auto* list = static_cast<CListCtrl*>(dialog.GetDlgItem(id));
            dialog.SetFocusTo(id);
            if (spec->kind == ActionKind::Enter) {
                // The key is handed to the dialog without naming a list, so the focus has to be on
                // the list first.
                dialog.KeyPressed(ui::Key::Enter);
                return std::nullopt;
            }
            std::string problem;
            const std::optional<int> row = FindRow(*list, action, problem);
            if (!row) return problem;
            // A row already selected stays so: clicking it changes nothing.
            if (*row < 0 || !(list->GetItemState(*row, LVIS_SELECTED) & LVIS_SELECTED))
                list->UserSelect(*row);
            // A double click goes out as NM_DBLCLK alone, with no NM_CLICK before it. A selection
            // sends NM_CLICK unless its click field is false, which leaves just the selecting.
            if (spec->kind == ActionKind::DoubleClick)
                dialog.Send({WM_NOTIFY, NM_DBLCLK, id});
            else if (action.value("click", true))
                dialog.Send({WM_NOTIFY, NM_CLICK, id});
            return std::nullopt;
        }
    }
    return std::nullopt;
}
}  // namespace sessions

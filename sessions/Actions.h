#pragma once
#include <optional>
#include <string>

#include "platform/ui/Template.h"
#include "sessions/Json.h"

class CDialog;

namespace sessions {

// What a person can do to the window, one kind a key of the action object:
//   {"start": true}                      the window opens
//   {"click": 1024, "text": "Copy file to device..."}   a button or check box
//   {"command": 2}                       a command with no control (Esc is 2)
//   {"select": 1004, "row": 0, "text": "Nokia N95 (USB)", "click": true}
//   {"double_click": 1005, "row": 1, "text": "Music"}
//   {"enter": 1005}                      Enter on a list, inside a wait
//   {"close": true}                      the window's close box
//   {"system": 16}                       a system-menu command
// Any action may carry "inputs": {"1033": "Holiday", "1064": "USB-MTP"}, the
// text typed into an edit or the entry chosen in a combo box before it.
enum class ActionKind { Start, Click, Command, Select, DoubleClick, Enter, Close, System };

struct ActionSpec {
    const char* key;
    ActionKind kind;
};

// A selection says "click" too, so the list actions are looked for first.
inline constexpr ActionSpec kActions[] = {
    {"select", ActionKind::Select}, {"double_click", ActionKind::DoubleClick},
    {"enter", ActionKind::Enter},   {"start", ActionKind::Start},
    {"click", ActionKind::Click},   {"command", ActionKind::Command},
    {"close", ActionKind::Close},   {"system", ActionKind::System},
};

// The column whose text names a row of a list (the item's name, the device's
// name), which a recorder writes as a row's "text" and a player looks for.
int RowNameColumn(int listId);

// The kind of an action object, or nothing when it names none.
const ActionSpec* FindAction(const Json& action);
// Why an action cannot be taken on this dialog, or empty when it can.
std::string CheckAction(const Json& action, const DialogTemplate& dialog);
// "click 1024 \"Copy file to device...\"", for progress and reports.
std::string Describe(const Json& action);

// Takes the action as a person would (a control that is missing, hidden or
// disabled cannot be used); what went wrong, or nothing.
std::optional<std::string> Perform(CDialog& dialog, const Json& action);
}  // namespace sessions

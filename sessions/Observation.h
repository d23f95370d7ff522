#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sessions/Json.h"
#include "sessions/Variables.h"

class CDialog;

namespace sessions {

// What a person sees after an action, by name: lists as rows of cell texts,
// fields as text, the buttons that are enabled and the boxes that are ticked.
// A list or field that is hidden is not seen.
enum class Shape { Text, Rows, LocalPath, ControlIds, ResultCode };

struct ObservedField {
    const char* key;
    int controlId;  // 0 for what is gathered over the window
    Shape shape;
};

// Cells that differ by nature from run to run (a file's time, a disk's free
// space): a recorder writes "*" there, which matches anything; a tester who
// wants them compared writes the value.
struct VaryingColumn {
    int listId;
    int column;
};

// Everything the window shows now, with local paths contracted; `wildcards`
// puts "*" into the varying cells.
Json Observe(const CDialog& dialog, const Variables& variables, bool wildcards);

// The result code a message box reports ("Error: " and a result's message or
// number), or nothing for any other box.
std::optional<long> ResultCodeOf(const std::string& boxText);
// The operation's result a step shows: the code of the last error box among
// `dialogs` (as a step lists them), else 0.
long ResultOf(const Json& dialogs);

// Each difference between what a step expects and what came, as text naming
// the field, the expected and the actual value; only expected fields count.
std::vector<std::string> Compare(const Json& expected, const Json& actual,
                                 const Variables& variables);
// Why an "expect" object cannot be compared, or empty.
std::string CheckExpectation(const Json& expect);
}  // namespace sessions

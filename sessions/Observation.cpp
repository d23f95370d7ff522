/*
 * Reads what a dialog shows into a JSON object, compares two such objects, and checks the shape of
 * an expected one. The table kFields drives this work: its shape decides how Observe reads a
 * control, how Compare matches it and what CheckExpectation accepts. The result code has no
 * control, so ResultOf derives it from the message boxes instead. CheckExpectation should pass
 * before Compare is called, since Compare converts paths to strings without testing their type.
 */
#include "sessions/Observation.h"

#include <algorithm>
#include <charconv>

#include "component/CodeTexts.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "res/Resource.h"

namespace sessions {
namespace {
// A controlId of 0 means no single control holds the value: Observe skips "result" and gathers
// "enabled" and "checked" from the whole dialog. The keys are the names used in an expectation,
// and their order here is the order in which Observe writes them.
constexpr ObservedField kFields[] = {
    {"result", 0, Shape::ResultCode},
    {"operation", IDC_OPERATION, Shape::Text},
    {"phase", IDC_PHASE, Shape::Text},
    {"devices", IDC_DEVICE_LIST, Shape::Rows},
    {"device", IDC_DEVICE_NAME, Shape::Text},
    {"path", IDC_PATH, Shape::Text},
    {"items", IDC_ITEM_LIST, Shape::Rows},
    {"file_path", IDC_FILE_PATH, Shape::LocalPath},
    {"manufacturer", IDC_MANUFACTURER, Shape::Text},
    {"serial", IDC_SERIAL, Shape::Text},
    {"firmware", IDC_FIRMWARE, Shape::Text},
    {"memories", IDC_MEMORY_LIST, Shape::Rows},
    {"enabled", 0, Shape::ControlIds},
    {"checked", 0, Shape::ControlIds},
};

// Columns count from 0, so 5 is the sixth. With wildcards on, Rows writes "*" in these cells so
// that a later comparison accepts whatever stands there.
constexpr VaryingColumn kVarying[] = {
    {IDC_ITEM_LIST, 5},    // Date Modified
    {IDC_MEMORY_LIST, 1},  // total, used and free space of the disk under a device
    {IDC_MEMORY_LIST, 2},
    {IDC_MEMORY_LIST, 3},
};

constexpr const char* kWildcard = "*";

bool Varies(int listId, int column) {
    return std::any_of(std::begin(kVarying), std::end(kVarying), [&](const VaryingColumn& v) {
        return v.listId == listId && v.column == column;
    });
}

// Null for an unknown key, which Compare passes over and CheckExpectation refuses.
const ObservedField* FindField(const std::string& key) {
    for (const ObservedField& field : kFields)
        if (key == field.key) return &field;
    return nullptr;
}

// One array of cell texts for each row, in list order. An empty list gives an empty array, which
// differs from a hidden list, for which Observe writes no key.
Json Rows(const CListCtrl& list, bool wildcards) {
    Json rows = Json::array();
    for (int r = 0; r < list.GetItemCount(); ++r) {
        Json row = Json::array();
        for (int c = 0; c < list.GetColumnCount(); ++c)
            row.push_back(wildcards && Varies(list.GetDlgCtrlID(), c) ? kWildcard
                                                                      : list.GetItemText(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Ids come in template order, and hidden controls are left out. With checked set, these are the
// ticked check boxes, even disabled ones; otherwise they are the enabled push buttons.
Json ControlIds(const CDialog& dialog, bool checked) {
    Json ids = Json::array();
    for (const ControlTemplate& c : dialog.Template().controls) {
        const CWnd* control = dialog.GetDlgItem(c.id);
        if (control == nullptr || !control->IsWindowVisible()) continue;
        if (checked) {
            // The kind is tested before the cast, which is valid for a button and not for other
            // controls.
            if (control->GetKind() == ControlKind::CheckBox &&
                static_cast<const CButton*>(control)->GetCheck() == BST_CHECKED)
                ids.push_back(c.id);
        } else if ((control->GetKind() == ControlKind::PushButton ||
                    control->GetKind() == ControlKind::DefPushButton) &&
                   control->IsWindowEnabled()) {
            ids.push_back(c.id);
        }
    }
    return ids;
}

// The wildcard works on the expected side alone: an actual "*" matches just "*".
bool CellMatches(const Json& expected, const Json& actual) {
    return expected == kWildcard || expected == actual;
}

std::string RowText(const Json& row) {
    return LineText(row);
}

// Rows are paired by position, so an extra row at the top shifts the rest. Expecting A, B and
// getting X, A, B reports three differences: A against X, B against A, and an unexpected third
// row.
void CompareRows(const std::string& key, const Json& expected, const Json& actual,
                 std::vector<std::string>& differences) {
    const size_t count = std::max(expected.size(), actual.size());
    for (size_t r = 0; r < count; ++r) {
        if (r >= actual.size()) {
            differences.push_back(key + " row " + std::to_string(r) + ": expected " +
                                  RowText(expected[r]) + ", got no row");
            continue;
        }
        if (r >= expected.size()) {
            differences.push_back(key + " row " + std::to_string(r) + ": expected no row, got " +
                                  RowText(actual[r]));
            continue;
        }
        const Json& want = expected[r];
        const Json& got = actual[r];
        // Rows of different width differ at once. Testing same in the loop also keeps got[c] from
        // being read past the end of a shorter row.
        bool same = want.size() == got.size();
        for (size_t c = 0; same && c < want.size(); ++c) same = CellMatches(want[c], got[c]);
        if (!same)
            differences.push_back(key + " row " + std::to_string(r) + ": expected " +
                                  RowText(want) + ", got " + RowText(got));
    }
}
}  // namespace

Json Observe(const CDialog& dialog, const Variables& variables, bool wildcards) {
    Json seen = Json::object();
    for (const ObservedField& field : kFields) {
        if (field.shape == Shape::ControlIds) {
            seen[field.key] = ControlIds(dialog, std::string(field.key) == "checked");
            continue;
        }
        if (field.controlId == 0) continue;
        const CWnd* control = dialog.GetDlgItem(field.controlId);
        // A missing or hidden control leaves no key, which Compare reports as "not shown" if the
        // field was expected.
        if (control == nullptr || !control->IsWindowVisible()) continue;
        switch (field.shape) {
            case Shape::Rows:
                // The cast trusts the table: a field with Shape::Rows must name a list control.
                seen[field.key] = Rows(static_cast<const CListCtrl&>(*control), wildcards);
                break;
            case Shape::LocalPath:
                // Stored in the variables' form, which Compare expands again before matching.
                seen[field.key] = variables.Contract(control->GetWindowText());
                break;
            default:
                seen[field.key] = control->GetWindowText();
                break;
        }
    }
    return seen;
}

// Takes the code from a text such as "Error: 1234", or finds the code whose message is the whole
// text. Nothing comes back without the prefix or when no code matches.
std::optional<long> ResultCodeOf(const std::string& boxText) {
    static const std::string kPrefix = "Error: ";
    if (boxText.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
    const std::string rest = boxText.substr(kPrefix.size());
    long number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The number must fill the rest of the text. A message that merely starts with digits, like
    // "Error: 5 files", goes on to the search below, as does a number too large for long.
    if (error == std::errc() && end == rest.data() + rest.size()) return number;
    // The messages' codes all lie below 5000.
    for (LONG code = 1; code < 5000; ++code)
        if (ResultMessage(code) && ErrorText(code) == boxText) return code;
    return std::nullopt;
}

// The last box with a code wins: "Error: 7" followed by "Error: 9" gives 9, and a later box
// without a code leaves it at 9. The result is 0 when no box holds one.
long ResultOf(const Json& dialogs) {
    long result = 0;
    for (const Json& shown : dialogs)
        if (shown.contains("box"))
            if (auto code = ResultCodeOf(shown["box"].get<std::string>())) result = *code;
    return result;
}

// Walks the expected keys, so a field that was shown but not expected is no difference, and an
// empty expectation matches anything.
std::vector<std::string> Compare(const Json& expected, const Json& actual,
                                 const Variables& variables) {
    std::vector<std::string> differences;
    for (const auto& [key, want] : expected.items()) {
        const ObservedField* field = FindField(key);
        if (field == nullptr) continue;
        if (!actual.contains(key)) {
            differences.push_back(key + ": expected " + LineText(want) + ", but it is not shown");
            continue;
        }
        const Json& got = actual[key];
        switch (field->shape) {
            case Shape::Rows:
                CompareRows(key, want, got, differences);
                break;
            case Shape::LocalPath: {
                // Either side may use variables; they are compared expanded.
                const auto wantPath = variables.Expand(want.get<std::string>());
                const auto gotPath = variables.Expand(got.get<std::string>());
                if (wantPath != gotPath)
                    differences.push_back(key + ": expected " + LineText(want) + ", got " +
                                          LineText(got));
                break;
            }
            // Text, result codes and id lists must be equal as they stand. Order counts in a list,
            // so [1, 2] differs from [2, 1].
            default:
                if (want != got)
                    differences.push_back(key + ": expected " + LineText(want) + ", got " +
                                          LineText(got));
                break;
        }
    }
    return differences;
}

// Stops at the first unknown key or wrong shape and names it. An empty object is accepted.
std::string CheckExpectation(const Json& expect) {
    if (!expect.is_object()) return "\"expect\" must be an object";
    for (const auto& [key, value] : expect.items()) {
        const ObservedField* field = FindField(key);
        if (field == nullptr) return "unknown field \"" + key + "\" in \"expect\"";
        bool fits = false;
        switch (field->shape) {
            case Shape::Text:
            case Shape::LocalPath:
                fits = value.is_string();
                break;
            case Shape::ResultCode:
                // A result code is an HRESULT-sized number.
                fits = WholeIn(value, INT32_MIN, UINT32_MAX);
                break;
            case Shape::ControlIds:
                // Control ids are 16-bit numbers. An empty array fits, and says that no such
                // control is expected.
                fits = value.is_array() &&
                       std::all_of(value.begin(), value.end(),
                                   [](const Json& id) { return WholeIn(id, 0, 0xFFFF); });
                break;
            case Shape::Rows:
                fits = value.is_array() &&
                       std::all_of(value.begin(), value.end(), [](const Json& row) {
                           // Cells must be strings, which includes the wildcard. Row width is not
                           // checked here; CompareRows reports a mismatch as a difference.
                           return row.is_array() &&
                                  std::all_of(row.begin(), row.end(),
                                              [](const Json& cell) { return cell.is_string(); });
                       });
                break;
        }
        if (!fits) return "\"" + key + "\" in \"expect\" has the wrong shape";
    }
    return {};
}
}  // namespace sessions

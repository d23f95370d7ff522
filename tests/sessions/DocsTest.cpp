// What docs/sessions.md tells a tester who writes a session by hand: its
// table of controls is the window's, and its example is a session the
// reader takes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "platform/ui/Controls.h"
#include "res/Resources.h"
#include "sessions/Json.h"
#include "sessions/Session.h"
#include "tests/support/TempDir.h"

namespace {
// Holds the written guide against the program it describes. Doc reads the whole file into a
// string; one test picks the table of controls out of it and compares it with kMainTemplate, using
// WordFor for the wording of each kind, and the other cuts out the first JSON block and gives it
// to ReadSession. A guide that cannot be opened yields an empty text, which fails both tests
// instead of passing them unread.
std::string Doc() {
    std::ifstream in(QUILLON_SESSIONS_DOC);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// readOnly matters for Edit alone, where it decides between "edit" and "field"; WordFor ignores it
// for the other kinds.
struct KindWord {
    ControlKind kind;
    bool readOnly;
    const char* word;
};
constexpr KindWord kKindWords[] = {
    {ControlKind::PushButton, false, "push button"},
    {ControlKind::DefPushButton, false, "push button"},
    {ControlKind::CheckBox, false, "check box"},
    {ControlKind::ListView, false, "list"},
    {ControlKind::ComboBox, false, "combo box"},
    {ControlKind::ProgressBar, false, "progress bar"},
    {ControlKind::Edit, false, "edit"},
    {ControlKind::Edit, true, "field"},
};

// The "?" for a kind missing from kKindWords can never equal a word from the guide, because the
// row pattern takes just lower-case letters and spaces there. A new kind therefore fails the test
// until it has its word.
std::string WordFor(const ControlTemplate& control) {
    const bool readOnly = (control.style & ES_READONLY) != 0;
    for (const KindWord& entry : kKindWords)
        if (entry.kind == control.kind &&
            (entry.kind != ControlKind::Edit || entry.readOnly == readOnly))
            return entry.word;
    return "?";
}

TEST(SessionDocs, TheTableOfControlsIsTheWindows) {
    struct Row {
        std::string caption, kind;
    };
    std::map<int, Row> rows;
    // Captures ID, caption and kind. The ID must be digits, so the table's heading and ruler lines
    // do not match and are passed over.
    const std::regex row(R"(^\| (\d+) \| (.*) \| ([a-z ]+) \|$)");
    std::istringstream lines(Doc());
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, row))
            rows[std::stoi(match[1])] = {match[2].str(), match[3].str()};
    }
    size_t controls = 0;
    for (const ControlTemplate& control : kMainTemplate.controls) {
        // IDC_STATIC is shared by controls that need no ID of their own, so it cannot identify a
        // row.
        if (control.id == IDC_STATIC) continue;
        ++controls;
        const auto found = rows.find(control.id);
        ASSERT_NE(found, rows.end()) << "control " << control.id << " is not in the table";
        EXPECT_EQ(found->second.kind, WordFor(control)) << control.id;
        const std::string caption = control.caption;
        // A control without a caption may be described in words, but not in the backquoted and
        // quoted form that marks a real caption.
        if (caption.empty())
            EXPECT_FALSE(found->second.caption.starts_with("`\"")) << control.id;
        else
            EXPECT_EQ(found->second.caption,
                      "`" + sessions::LineText(sessions::Json(caption)) + "`")
                << control.id;
    }
    // Each control was found above, so equal counts leave no room for a surplus row.
    EXPECT_EQ(rows.size(), controls) << "the table names a control the window does not have";
}

TEST(SessionDocs, TheExampleIsASessionTheReaderTakes) {
    const std::string doc = Doc();
    const size_t start = doc.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    // 8 is the length of the opening fence with its line break, so the example starts on the line
    // after it.
    const size_t end = doc.find("```", start + 8);
    const std::string example = doc.substr(start + 8, end - start - 8);
    TempDir dir;
    sessions::Variables variables;
    variables.Set("SESSION", dir.path().string());
    variables.Set("OUT", dir.path().string());
    std::string problem;
    const auto session = sessions::ReadSession(example, (dir.path() / "example.jsonl").string(),
                                               variables, kMainTemplate, problem);
    ASSERT_TRUE(session) << problem;
    EXPECT_GE(session->steps.size(), 5u);
    // What it expects of the combo box is an entry the window shows.
    EXPECT_NE(example.find("\"USB-UMS (MSC)\""), std::string::npos);
    // The closing quote in the pattern matters: "USB-UMS (MSC)" does not match it, the shortened
    // "USB-UMS" would.
    EXPECT_EQ(std::regex_search(example, std::regex("\"USB-UMS\"")), false);
}
}  // namespace

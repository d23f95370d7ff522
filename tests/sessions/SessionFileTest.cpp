// Reading a session: what is refused before anything runs, and how local
// paths travel through variables.
#include <gtest/gtest.h>

#include <fstream>

#include "res/Resources.h"
#include "sessions/Session.h"
#include "tests/support/TempDir.h"

namespace {
using sessions::Variables;

// Checks how variables are put into paths and taken out again, and how a session file is read or
// refused. The SessionVariables tests call Variables and ParseAssignment directly. The SessionFile
// tests go through the fixture's Load, which writes the given text to a temporary folder, points
// SESSION at that folder and calls LoadSession. A test then looks at the session that comes back
// or, when none does, at the message left in problem. Paths in "Open" dialogs are checked against
// the real disk, so some tests create in.txt before they load.
TEST(SessionVariables, PathsAreWrittenThroughTheLongestVariableAtAFolderBoundary) {
    Variables v;
    v.Set("HOME", "/home/tess");
    // HOME is a prefix of this value, so /home/tess/runs/a.txt fits both variables and the longer
    // one has to win. The slash at the end must not show in the results: the path is written with
    // one slash after ${SESSION}, and expands back with one.
    v.Set("SESSION", "/home/tess/runs/");
    v.Set("ROOT", "/");
    struct Case {
        const char* path;
        const char* written;
    } cases[] = {
        {"/home/tess/runs/a.txt", "${SESSION}/a.txt"},
        {"/home/tess/notes.txt", "${HOME}/notes.txt"},
        {"/home/tess", "${HOME}"},
        {"/home/tessa/x", "/home/tessa/x"},  // not inside /home/tess
        {"/etc/hosts", "/etc/hosts"},        // the root alone names nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(v.Contract(c.path), c.written) << c.path;
        // The way back is checked only for paths that a variable shortened; the others hold no
        // variable to expand.
        if (std::string(c.written) != c.path) {
            EXPECT_EQ(v.Expand(c.written), c.path) << c.written;
        }
    }
}

TEST(SessionVariables, AnUnsetOrUnclosedVariableIsNamed) {
    Variables v;
    v.Set("OUT", "/tmp/o");
    std::string problem;
    // Values go in as plain text, so the written slash and the one that starts the second value
    // both stay.
    EXPECT_EQ(v.Expand("${OUT}/${OUT}", &problem), "/tmp/o//tmp/o");
    EXPECT_FALSE(v.Expand("${NOPE}/x", &problem));
    EXPECT_NE(problem.find("NOPE is not set"), std::string::npos) << problem;
    // OUT is set, so only the missing brace can make this fail.
    EXPECT_FALSE(v.Expand("${OUT/x", &problem));
    EXPECT_NE(problem.find("not closed"), std::string::npos) << problem;
}

TEST(SessionVariables, AssignmentsNeedANameAndAnEqualsSign) {
    std::string name, value;
    // The split is at the first equals sign; later ones belong to the value.
    EXPECT_TRUE(sessions::ParseAssignment("OUT=/tmp/a=b", name, value));
    EXPECT_EQ(name, "OUT");
    EXPECT_EQ(value, "/tmp/a=b");
    // Refused in turn: no equals sign, an empty name, a name with a space.
    EXPECT_FALSE(sessions::ParseAssignment("OUT", name, value));
    EXPECT_FALSE(sessions::ParseAssignment("=x", name, value));
    EXPECT_FALSE(sessions::ParseAssignment("A B=x", name, value));
}

class SessionFile : public ::testing::Test {
  protected:
    // Each call overwrites the same s.jsonl, so a test can load many texts one after another.
    // SESSION is the only variable set, which is why a path with ${OUT} is refused in these tests.
    std::optional<sessions::Session> Load(const std::string& text) {
        const auto path = dir.path() / "s.jsonl";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before LoadSession opens the file.
        std::ofstream(path) << text;
        // Without this, a message from an earlier Load could pass for the answer to this one.
        problem.clear();
        Variables v;
        v.Set("SESSION", dir.path().string());
        return sessions::LoadSession(path.string(), v, kMainTemplate, problem);
    }
    TempDir dir;
    std::string problem;
};

constexpr const char* kHeader = R"({"quillon_session": 1})";

TEST_F(SessionFile, ARecordedSessionIsReadStepByStep) {
    // Has to exist before Load, since a file that a step opens is looked for while the session is
    // read.
    std::ofstream(dir.path() / "in.txt") << "x";
    const auto session =
        Load(std::string(kHeader) + "\n" +
             R"({"step": 0, "action": {"start": true}, "expect": {"result": 0}})"
             "\n"
             "\n"
             R"({"step": 1, "action": {"click": 1024, "text": "Copy file to device..."}, )"
             R"("dialogs": [{"file": "Open", "path": "${SESSION}/in.txt"}], )"
             R"("expect": {"result": 0, "items": [["FILE", "in.txt", "*"]]}, "limit_seconds": 5})"
             "\n");
    // An ASSERT, because the lines below dereference the session.
    ASSERT_TRUE(session) << problem;
    ASSERT_EQ(session->steps.size(), 2u);
    EXPECT_EQ(session->steps[1].line, 4);
    EXPECT_EQ(session->steps[1].action["click"], 1024);
    EXPECT_EQ(session->steps[1].limitSeconds, 5.0);
    // The 5 seconds belong to step 1 alone; the header gives no limit, so the session keeps the
    // default.
    EXPECT_EQ(session->limitSeconds, sessions::kDefaultLimitSeconds);
}

TEST_F(SessionFile, AHandWrittenSessionMayLeaveTheStartOut) {
    const auto session = Load(std::string(kHeader) + "\n" + R"({"action": {"click": 1007}})");
    ASSERT_TRUE(session) << problem;
    // One written step gives two: the reader puts a start step with nothing to expect in front,
    // and the click, written without a number, becomes step 1.
    ASSERT_EQ(session->steps.size(), 2u);
    EXPECT_TRUE(session->steps[0].action.contains("start"));
    EXPECT_TRUE(session->steps[0].expect.empty());
    EXPECT_EQ(session->steps[1].number, 1);
}

TEST_F(SessionFile, WhatCannotBeReadIsRefusedWithItsLineAndReason) {
    const std::string start = std::string(kHeader) + "\n";
    // Here problem is only the beginning of the expected message, so a case can stop before the
    // parser's own wording. In the two-byte character case the x is the 26th character but the
    // 27th byte of its line, so a column counted in bytes would fail.
    struct Case {
        std::string text;
        std::string problem;
    } cases[] = {
        {"", "line 1: the session is empty"},
        {R"({"action": {"click": 1007}})", "line 1: the first line must be the session's header"},
        {R"({"quillon_session": 2})", "line 1: this session is of format 2"},
        {start + R"({"action": {"click": 1007})", "line 2: not JSON"},
        {start + "\n" + R"({"action": {"click": 9999}})", "line 3: unknown control 9999"},
        {start + R"({"action": {"select": 1007, "row": 0}})",
         "line 2: unknown control 1007 for \"select\""},
        {start + R"({"action": {"tap": 1007}})", "line 2: the action names no kind"},
        {start + R"({"action": {"click": 1021, "inputs": {"1037": "x"}}})",
         "line 2: unknown control \"1037\" in \"inputs\""},
        {start + R"({"action": {"click": 1007}, "expect": {"colour": "red"}})",
         "line 2: unknown field \"colour\""},
        {start + R"({"action": {"click": 1007}, "expect": {"items": ["a"]}})",
         "line 2: \"items\" in \"expect\" has the wrong shape"},
        {start + R"({"action": {"click": 1007}, "dialogs": [{"box": "x", "answer": "Maybe"}]})",
         "line 2: an answer must be"},
        {start +
             R"({"action": {"click": 1024}, "dialogs": [{"file": "Open", "path": "${OUT}/a"}]})",
         "line 2: the variable OUT is not set"},
        {start +
             R"({"action": {"click": 1024}, "dialogs": [{"file": "Open", "path": "${SESSION}/gone.txt"}]})",
         "line 2: the file " + (dir.path() / "gone.txt").string() +
             " that the session opens is not there"},
        {start + R"({"action": {"click": 1007}})"
                 "\n"
                 R"({"action": {"start": true}})",
         "line 3: only the first step starts the window"},
        {start + R"({"action": {"click": 1007}, "colour": 1})",
         "line 2: unknown field \"colour\" in a step"},
        // The column is the one in the file's line, counted in characters.
        {start + R"({"action": {"click": 1007})", "line 2: not JSON at column 26: "},
        {start + R"({"action": {"click": "é"}})"
                 "\n",
         "line 2: \"click\" must be a control ID"},
        {start + "{\"action\": {\"click\": \"\xc3\xa9\" x}}",
         "line 2: not JSON at column 26: "},  // the x, after a two-byte character
        {R"({"quillon_session": 1, "colour": 1})",
         "line 1: unknown field \"colour\" in the header"},
        {R"({"quillon_session": 1.5})", "line 1: this session is of format 1.5"},
        {R"({"quillon_session": 1, "devices": ""})", "line 1: \"devices\" must be a path"},
        {R"({"quillon_session": "1"})", "line 1: this session is of format \"1\""},
        {start + R"({"action": {"click": 1007, "command": 2}})",
         "line 2: unknown field \"command\" in a \"click\" action"},
        {start + R"({"action": {"start": false}})", "line 2: \"start\" must be true"},
        {start + R"({"action": {"click": 1007, "inputs": {"1033x": "a"}}})",
         "line 2: unknown control \"1033x\" in \"inputs\""},
        {start + R"({"action": {"command": 70000}})",
         "line 2: \"command\" must be a whole number from 0 to 65535"},
        {start + R"({"action": {"click": 1007}, "dialogs": [{"window": "About", "path": "x"}]})",
         "line 2: unknown field \"path\" in a \"window\" dialog"},
        {start + R"({"action": {"click": 1007}, "dialogs": [{"box": "x", "answer": 1}]})",
         "line 2: an answer must be"},
        {start + R"({"action": {"click": 1007}, "limit_seconds": 0})",
         "line 2: \"limit_seconds\" must be a number of seconds above 0"},
        {start + R"({"action": {"click": 1007}, "limit_seconds": 86401})",
         "line 2: \"limit_seconds\" must be a number of seconds above 0 and at most 86400"},
        {start + R"({"action": {"click": 1007}, "expect": {"result": 4294967296}})",
         "line 2: \"result\" in \"expect\" has the wrong shape"},
        {start + R"({"action": {"click": 1007}, "expect": {"enabled": [-1]}})",
         "line 2: \"enabled\" in \"expect\" has the wrong shape"},
        {start +
             R"({"action": {"click": 1024}, "dialogs": [{"file": "Open", "path": "${SESSION}/a\u0000b"}]})",
         "line 2: the path holds a NUL character"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.text)) << c.text;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with the expected text.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << "got: " << problem << "\nfor: " << c.text;
    }
}

TEST_F(SessionFile, WhatTheReaderTakesAtItsLimits) {
    std::ofstream(dir.path() / "in.txt") << "x";
    // 255 less the 6 characters of in.txt gives a folder name of 249 dots. Shortening "dots/.." as
    // text would lead to the in.txt that does exist; the refusal shows that the path is looked up
    // as written.
    const auto session = Load(
        std::string(R"({"quillon_session": 1, "limit_seconds": 86400})") + "\n" +
        R"({"step": 1000000, "action": {"select": 1005, "row": -1, "click": false}})"
        "\n"
        R"({"action": {"command": 65535}, "expect": {"result": -2147483648, "enabled": [65535]}})"
        "\n"
        R"({"action": {"click": 1024}, "dialogs": [{"file": "Open", "path": "${SESSION}/)" +
        std::string(255 - std::string("in.txt").size(), '.') + "/../in.txt\"}]}\n");
    EXPECT_FALSE(session) << "a name of 249 dots is no folder here";
    // The same lines without the last step are taken, so that step alone caused the refusal above.
    // They hold edge values: 65535 is the highest command, -2147483648 the lowest 32-bit result,
    // and 86400 seconds the longest limit.
    const auto taken = Load(
        std::string(R"({"quillon_session": 1, "limit_seconds": 86400})") + "\n" +
        R"({"step": 1000000, "action": {"select": 1005, "row": -1, "click": false}})"
        "\n"
        R"({"action": {"command": 65535}, "expect": {"result": -2147483648, "enabled": [65535]}})"
        "\n");
    ASSERT_TRUE(taken) << problem;
    EXPECT_EQ(taken->limitSeconds, 86400);
    // Index 0 is the start step the reader added; the written number is kept, not replaced by the
    // position.
    EXPECT_EQ(taken->steps[1].number, 1000000);
}

TEST_F(SessionFile, AFileThatAnEarlierStepSavesMayBeOpenedLater) {
    // Nothing creates new.txt on disk. The second step may open it only because the first names
    // the same path in a "Save As" dialog; gone.txt, which no step saves, is refused in the table
    // above.
    const auto session = Load(
        std::string(kHeader) + "\n" +
        R"({"action": {"click": 1025}, "dialogs": [{"file": "Save As", "path": "${SESSION}/new.txt"}]})"
        "\n"
        R"({"action": {"click": 1024}, "dialogs": [{"file": "Open", "path": "${SESSION}/new.txt"}]})");
    EXPECT_TRUE(session) << problem;
}
}  // namespace

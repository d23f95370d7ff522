// Reading a session: what is refused before anything runs, and how local
// paths travel through variables.
#include <gtest/gtest.h>

#include <fstream>

#include "res/Resources.h"
#include "sessions/Session.h"
#include "tests/support/TempDir.h"

namespace {
using sessions::Variables;

TEST(SessionVariables, PathsAreWrittenThroughTheLongestVariableAtAFolderBoundary) {
    Variables v;
    v.Set("HOME", "/home/tess");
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
        if (std::string(c.written) != c.path) {
            EXPECT_EQ(v.Expand(c.written), c.path) << c.written;
        }
    }
}

TEST(SessionVariables, AnUnsetOrUnclosedVariableIsNamed) {
    Variables v;
    v.Set("OUT", "/tmp/o");
    std::string problem;
    EXPECT_EQ(v.Expand("${OUT}/${OUT}", &problem), "/tmp/o//tmp/o");
    EXPECT_FALSE(v.Expand("${NOPE}/x", &problem));
    EXPECT_NE(problem.find("NOPE is not set"), std::string::npos) << problem;
    EXPECT_FALSE(v.Expand("${OUT/x", &problem));
    EXPECT_NE(problem.find("not closed"), std::string::npos) << problem;
}

TEST(SessionVariables, AssignmentsNeedANameAndAnEqualsSign) {
    std::string name, value;
    EXPECT_TRUE(sessions::ParseAssignment("OUT=/tmp/a=b", name, value));
    EXPECT_EQ(name, "OUT");
    EXPECT_EQ(value, "/tmp/a=b");
    EXPECT_FALSE(sessions::ParseAssignment("OUT", name, value));
    EXPECT_FALSE(sessions::ParseAssignment("=x", name, value));
    EXPECT_FALSE(sessions::ParseAssignment("A B=x", name, value));
}

class SessionFile : public ::testing::Test {
  protected:
    std::optional<sessions::Session> Load(const std::string& text) {
        const auto path = dir.path() / "s.jsonl";
        std::ofstream(path) << text;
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
    ASSERT_TRUE(session) << problem;
    ASSERT_EQ(session->steps.size(), 2u);
    EXPECT_EQ(session->steps[1].line, 4);
    EXPECT_EQ(session->steps[1].action["click"], 1024);
    EXPECT_EQ(session->steps[1].limitSeconds, 5.0);
    EXPECT_EQ(session->limitSeconds, sessions::kDefaultLimitSeconds);
}

TEST_F(SessionFile, AHandWrittenSessionMayLeaveTheStartOut) {
    const auto session = Load(std::string(kHeader) + "\n" + R"({"action": {"click": 1007}})");
    ASSERT_TRUE(session) << problem;
    ASSERT_EQ(session->steps.size(), 2u);
    EXPECT_TRUE(session->steps[0].action.contains("start"));
    EXPECT_TRUE(session->steps[0].expect.empty());
    EXPECT_EQ(session->steps[1].number, 1);
}

TEST_F(SessionFile, WhatCannotBeReadIsRefusedWithItsLineAndReason) {
    const std::string start = std::string(kHeader) + "\n";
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
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.text)) << c.text;
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << "got: " << problem << "\nfor: " << c.text;
    }
}

TEST_F(SessionFile, AFileThatAnEarlierStepSavesMayBeOpenedLater) {
    const auto session = Load(
        std::string(kHeader) + "\n" +
        R"({"action": {"click": 1025}, "dialogs": [{"file": "Save As", "path": "${SESSION}/new.txt"}]})"
        "\n"
        R"({"action": {"click": 1024}, "dialogs": [{"file": "Open", "path": "${SESSION}/new.txt"}]})");
    EXPECT_TRUE(session) << problem;
}
}  // namespace

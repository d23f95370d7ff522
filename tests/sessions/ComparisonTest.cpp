// What a replay calls a difference, and the report it gives CI.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "sessions/JUnitReport.h"
#include "sessions/Observation.h"
#include "tests/support/TempDir.h"

namespace {
using sessions::Json;

// Checks what a replay concludes and hands on: the differences Compare finds between a step's
// expected and actual state, the result code read back out of the dialogs, and the XML that
// WriteJUnitReport makes of a run. The comparison and result tests hold inputs against exact
// answers. The report tests fill a RunOutcome by hand, write it into a TempDir and parse the file
// again with libxml2, going through the tree with Children and Attribute. They therefore see the
// texts as a reader of the XML gets them, after unescaping.
TEST(SessionComparison, OnlyWhatTheStepExpectsIsCompared) {
    sessions::Variables v;
    v.Set("OUT", "/tmp/out");
    const Json actual = {{"result", 24},
                         {"operation", "IDLE"},
                         {"items", {{"DIR", "Music", "", "R/W", "0", "2026-12-16 10:00"}}},
                         {"file_path", "/tmp/out/a.txt"},
                         {"enabled", {1007, 1013}}};
    // Each row pairs a step's expectation with the exact texts Compare must return; an empty list
    // means no difference. A key missing from the expectation is not looked at, so an empty object
    // matches, but an expected key that the actual state lacks is a difference, even when an empty
    // array was expected. In a row of items, "*" matches whatever the cell holds. ${OUT}/a.txt is
    // compared as /tmp/out/a.txt, yet a message repeats the expectation as it was written,
    // variable included.
    struct Case {
        Json expected;
        std::vector<std::string> differences;
    } cases[] = {
        {Json::object(), {}},
        {{{"operation", "IDLE"}}, {}},
        {{{"result", 0}}, {"result: expected 0, got 24"}},
        {{{"items", {{"DIR", "Music", "", "R/W", "0", "*"}}}}, {}},
        {{{"items", {{"DIR", "Music", "", "R/W", "0", "2026-12-16 10:00"}}}}, {}},
        {{{"items", {{"DIR", "Music", "", "R/W", "0", "2020-01-01 00:00"}}}},
         {R"(items row 0: expected ["DIR","Music","","R/W","0","2020-01-01 00:00"], got ["DIR","Music","","R/W","0","2026-12-16 10:00"])"}},
        {{{"items", Json::array()}},
         {R"(items row 0: expected no row, got ["DIR","Music","","R/W","0","2026-12-16 10:00"])"}},
        {{{"file_path", "${OUT}/a.txt"}}, {}},
        {{{"file_path", "${OUT}/b.txt"}},
         {R"(file_path: expected "${OUT}/b.txt", got "/tmp/out/a.txt")"}},
        {{{"devices", Json::array()}}, {"devices: expected [], but it is not shown"}},
        {{{"enabled", {1007}}}, {"enabled: expected [1007], got [1007,1013]"}},
    };
    // The rows have no names, so the expectation is printed to tell which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(sessions::Compare(c.expected, actual, v), c.differences) << c.expected.dump();
}

// The code is found from the text alone: a known message gives its number, and a bare number after
// "Error: " is taken as the code itself, negative ones included. A text that is no error gives
// nullopt and not 0, which keeps "no code here" apart from a code.
TEST(SessionComparison, TheResultIsReadFromTheErrorBoxAPersonSees) {
    EXPECT_EQ(sessions::ResultCodeOf("Error: Data transfer to/from mobile device failed."), 24);
    EXPECT_EQ(sessions::ResultCodeOf("Error: New folder name is not correct."), 64);
    EXPECT_EQ(sessions::ResultCodeOf("Error: OBEX: Successed"), 4098);
    EXPECT_EQ(sessions::ResultCodeOf("Error: -2"), -2);
    EXPECT_EQ(sessions::ResultCodeOf("Error: 3"), 3);
    EXPECT_EQ(sessions::ResultCodeOf("Connection with device X has passed successfully."),
              std::nullopt);
    // Three dialogs of which one carries a code: the memory error gives 28, while the file dialog
    // with a null path and the closing message add nothing. The error stands first, so a later
    // harmless box must not reset the result to 0.
    const Json dialogs = {{{"box", "Error: Device memory is full."}, {"answer", "OK"}},
                          {{"file", "Open"}, {"path", nullptr}},
                          {{"box", "Copying has finished."}, {"answer", "OK"}}};
    EXPECT_EQ(sessions::ResultOf(dialogs), 28);
    // A step that raised no dialog has the result 0, not a missing one.
    EXPECT_EQ(sessions::ResultOf(Json::array()), 0);
}

// Lets unique_ptr own the parsed tree. The xmlNode pointers used in the tests point into that
// tree, so the document has to outlive them.
struct XmlDocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// xmlGetProp hands over a copy that the caller must free, so the text is moved into a std::string
// first. A missing attribute comes back as an empty string, just like one that is present but
// empty.
std::string Attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Looks at direct children, not at deeper descendants. The type check passes over text nodes, such
// as the line breaks between elements. The pointers returned still belong to the document.
std::vector<xmlNode*> Children(xmlNode* node, const char* name) {
    std::vector<xmlNode*> found;
    for (xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE &&
            xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name)))
            found.push_back(child);
    return found;
}

// One step of each status, so the counts must be 3 tests, 1 failure and 1 error: a step that ended
// in an error is not counted among the failures as well. The names and differences hold <, &, >
// and quotes, which must come back unchanged after parsing.
TEST(JUnitReport, OneSuiteForTheSessionOneCaseAStepAndTheTextsIntact) {
    TempDir dir;
    sessions::RunOutcome run;
    run.session = "copy <&> \"both\".jsonl";
    run.steps.push_back(
        {"step 0: start the window", 1, sessions::StepOutcome::Status::Passed, {}, 0.1});
    run.steps.push_back(
        {"step 1: click 1025 \"Copy file from device...\"",
         3,
         sessions::StepOutcome::Status::Failed,
         {"result: expected 0, got 24", "items row 1: expected [\"<x>\"], got [\"&y\"]"},
         0.5});
    run.steps.push_back({"step 2: click 1012 \"Connect\"",
                         4,
                         sessions::StepOutcome::Status::Error,
                         {"did not end within 3 s"},
                         3.0});
    const std::string path = (dir.path() / "report.xml").string();
    ASSERT_TRUE(sessions::WriteJUnitReport(path, run));

    // Without a recovery option libxml2 returns null for a file that is not well-formed, so the
    // assertion after this is the real check of the syntax. XML_PARSE_NONET keeps the parser off
    // the network.
    std::unique_ptr<xmlDoc, XmlDocDeleter> doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
    ASSERT_TRUE(doc) << "not well-formed XML";
    xmlNode* root = xmlDocGetRootElement(doc.get());
    ASSERT_STREQ(reinterpret_cast<const char*>(root->name), "testsuites");
    auto suites = Children(root, "testsuite");
    ASSERT_EQ(suites.size(), 1u);
    EXPECT_EQ(Attribute(suites[0], "name"), run.session);
    EXPECT_EQ(Attribute(suites[0], "tests"), "3");
    EXPECT_EQ(Attribute(suites[0], "failures"), "1");
    EXPECT_EQ(Attribute(suites[0], "errors"), "1");
    auto cases = Children(suites[0], "testcase");
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(Attribute(cases[1], "name"), run.steps[1].name);
    EXPECT_TRUE(Children(cases[0], "failure").empty());
    auto failure = Children(cases[1], "failure");
    ASSERT_EQ(failure.size(), 1u);
    // The attribute carries the first difference alone; the element's text, checked next, carries
    // both, each ended by a line break.
    EXPECT_EQ(Attribute(failure[0], "message"), "result: expected 0, got 24");
    xmlChar* text = xmlNodeGetContent(failure[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)),
              "result: expected 0, got 24\nitems row 1: expected [\"<x>\"], got [\"&y\"]\n");
    xmlFree(text);
    auto error = Children(cases[2], "error");
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(Attribute(error[0], "message"), "did not end within 3 s");
    EXPECT_TRUE(Children(cases[2], "failure").empty());
}

// What a device shows may hold characters XML cannot carry (a control
// character, U+FFFF in a phone's file name): the report stays readable, and
// says where they were.
TEST(JUnitReport, CharactersXmlCannotHoldLeaveTheReportReadable) {
    TempDir dir;
    sessions::RunOutcome run;
    run.session = "s\x02.jsonl";
    // The name holds the control character 0x01, and the difference holds 0x1B and the bytes EF BF
    // BF, which are U+FFFF in UTF-8. XML 1.0 allows none of them, not even as a character
    // reference, so ordinary escaping does not help.
    sessions::StepOutcome step{"step 1: select 1005 row 0 \"bad\x01name\"",
                               2,
                               sessions::StepOutcome::Status::Failed,
                               {"items row 0: expected [\"a\x1b\"], got [\"b\xEF\xBF\xBF\"]"},
                               0.5};
    // Two different troubles: EF BF BE is sound UTF-8 for U+FFFE, a character XML excludes, while
    // C3 opens a two-byte sequence that the following space breaks off, so it is no character at
    // all.
    step.calls = {"+1.0 ms  GetItemName() = S_OK -> name=\"\xEF\xBF\xBE\"", "bad \xC3 byte"};
    run.steps.push_back(step);
    const std::string path = (dir.path() / "report.xml").string();
    ASSERT_TRUE(sessions::WriteJUnitReport(path, run));
    std::unique_ptr<xmlDoc, XmlDocDeleter> doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
    ASSERT_TRUE(doc) << "not well-formed XML";
    auto cases = Children(Children(xmlDocGetRootElement(doc.get()), "testsuite").at(0), "testcase");
    ASSERT_EQ(cases.size(), 1u);
    const std::string name = Attribute(cases[0], "name");
    EXPECT_NE(name.find("\"bad\\x01name\""), std::string::npos) << name;
    auto out = Children(cases[0], "system-out");
    ASSERT_EQ(out.size(), 1u);
    xmlChar* text = xmlNodeGetContent(out[0]);
    const std::string calls = reinterpret_cast<const char*>(text);
    xmlFree(text);
    EXPECT_NE(calls.find("GetItemName() = S_OK -> name=\"\\ufffe\""), std::string::npos) << calls;
    EXPECT_NE(calls.find("bad \\xc3 byte"), std::string::npos) << calls;
    xmlChar* failure = xmlNodeGetContent(Children(cases[0], "failure").at(0));
    EXPECT_NE(std::string(reinterpret_cast<const char*>(failure)).find("[\"b\\uffff\"]"),
              std::string::npos);
    xmlFree(failure);
}

// The folder does not exist, so the file cannot be created there, and the caller has to learn that
// from the return value.
TEST(JUnitReport, AReportThatCannotBeWrittenIsSaidSo) {
    sessions::RunOutcome run;
    run.session = "s";
    EXPECT_FALSE(sessions::WriteJUnitReport("/nonexistent-folder/report.xml", run));
}
}  // namespace

// Setting two builds' runs side by side: what counts as a difference and as a
// slow-down, how the runs' copies are made, and the session written anew.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "sessions/Comparison.h"
#include "sessions/ComparisonOptions.h"
#include "sessions/ComparisonReport.h"
#include "sessions/JUnitReport.h"
#include "sessions/RunFolders.h"
#include "sessions/SessionUpdate.h"
#include "sessions/StepReport.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;
using sessions::BuildRun;
using sessions::Json;
using sessions::Round;
using sessions::StepOutcome;
using Status = sessions::StepOutcome::Status;

// Checks the comparison of two builds on outcomes made up in memory, so neither build is started.
// TwoSteps gives the session, and Ran, RunOf and CopyStep give the runs whose times or showings
// vary; these go through CompareRuns, and the verdicts and their wording are held against exact
// expected values. A run's steps are matched with the session's by position, so both lists must
// keep one order. The later tests cover the files around a comparison: the step report, the
// session written anew and the copied folders, each in a TempDir. One of them also points TMPDIR
// elsewhere for the whole process while it runs.
const Json kItems = {{"FILE", "notes.txt", "Phone memory", "Read/Write", "28", "*"}};

sessions::Session TwoSteps() {
    sessions::Session session;
    session.path = "/tmp/s.jsonl";
    sessions::Step start;
    start.line = 2;
    start.action = {{"start", true}};
    sessions::Step copy;
    copy.line = 3;
    copy.number = 7;
    copy.action = {{"click", 1025}, {"text", "Copy file from device..."}};
    session.steps = {start, copy};
    return session;
}

// Without SEEN a step shows result 0 and the one row of kItems, so two runs built from times alone
// can differ in nothing but time.
StepOutcome Ran(double seconds, Json seen = {{"result", 0}, {"items", kItems}}) {
    StepOutcome step;
    step.seconds = seconds;
    step.seen = std::move(seen);
    return step;
}

// One step is made for each time given, so a run that fits TwoSteps needs two of them, the start
// step's first.
BuildRun RunOf(std::vector<double> seconds) {
    BuildRun run;
    for (double s : seconds) run.steps.push_back(Ran(s));
    return run;
}

// One step's verdict when OLD and NEW took these times in each round.
sessions::StepVerdict CopyStep(const std::vector<double>& old, const std::vector<double>& neu,
                               double ratio = 1.5) {
    // OLD and NEW need equally many times, one a round: the loop counts OLD's and uses the same
    // index for NEW's. The start step takes 10 ms on both sides, so only the copy step, whose
    // verdict is the one returned, can turn out slower.
    std::vector<Round> rounds;
    for (size_t r = 0; r < old.size(); ++r)
        rounds.push_back({RunOf({0.01, old[r]}), RunOf({0.01, neu[r]})});
    // Only the ratio is replaced. The floor in milliseconds stays the rule's own default, which is
    // how the cases below come to test it.
    sessions::SlowDownRule rule;
    rule.ratio = ratio;
    return sessions::CompareRuns(TwoSteps(), rounds, {}, rule)[1];
}

// In the case with one slow round NEW's times sort to 50, 60 and 400 ms, so the median is 60, just
// 10 ms above OLD's. A mean would be 170 ms, 3.4 times OLD's, and would call the step slower.
TEST(BuildComparison, ASlowDownIsBothTheRatioAndMoreThanFiftyMillisecondsOfTheMedian) {
    struct Case {
        std::vector<double> old, neu;
        double ratio;
        bool slower;
    } cases[] = {
        {{0.100}, {0.160}, 1.5, true},   // 1.6 times and 60 ms more
        {{0.100}, {0.150}, 1.5, false},  // 1.5 times is not above it
        {{0.010}, {0.055}, 1.5, false},  // 5.5 times, but 45 ms: under the floor
        {{0.200}, {0.290}, 1.5, false},  // 90 ms more, but 1.45 times
        {{0.200}, {0.290}, 1.4, true},   // ...which a ratio of 1.4 calls slower
        {{0.131}, {0.412}, 1.5, true},
        {{0.050, 0.050, 0.050}, {0.400, 0.050, 0.060}, 1.5, false},  // one slow round is noise
        {{0.050, 0.400, 0.050}, {0.400, 0.400, 0.400}, 1.5, true},   // the medians: 50 and 400
        {{0.300}, {0.100}, 1.5, false},                              // faster is never a failure
    };
    for (const Case& c : cases) {
        const auto v = CopyStep(c.old, c.neu, c.ratio);
        // Every round shows the same things, so being slower is all that can keep a step from
        // passing here. The failure text names the first round's times only, even for the cases
        // with three rounds.
        EXPECT_EQ(v.slower, c.slower) << c.old.front() << " against " << c.neu.front();
        EXPECT_EQ(v.Passed(), !c.slower);
    }
}

TEST(BuildComparison, ASlowDownIsNamedByStepCaptionTimesAndRatio) {
    const auto v = CopyStep({0.131}, {0.412});
    // The times are rounded to whole milliseconds and the ratio to one decimal: 412 / 131 is
    // 3.145, shown as 3.1x.
    EXPECT_EQ(v.SlowDownText(), "step 7, Copy file from device...: 412 ms against 131 ms, 3.1x");
    EXPECT_EQ(sessions::RatioText(0.100, 0.150), "1.5x");
    // With OLD at a hundredth of a millisecond the quotient would be 15000; a time this close to
    // zero gets a dash instead of a ratio.
    EXPECT_EQ(sessions::RatioText(0.00001, 0.150), "-");
    EXPECT_DOUBLE_EQ(sessions::Median({3, 1, 2}), 2);
    // An even count takes the mean of the two middle values: 1, 2, 3, 4 gives (2 + 3) / 2. The
    // values come unsorted here and above, so the order has to be made by Median itself.
    EXPECT_DOUBLE_EQ(sessions::Median({4, 1, 2, 3}), 2.5);
}

// OLD's showing takes the place of the expectation and NEW's that of what came, which is why the
// texts read "expected" and "got". Dialogs are reported before the fields. A field that OLD did
// not show at all differs from one NEW shows empty, as the last case has it.
TEST(BuildComparison, WhatTheBuildsShowedIsComparedAsAReplayComparesWithARecording) {
    const Json item = {"FILE", "notes.txt", "Phone memory", "Read/Write", "28", "*"};
    struct Case {
        Json oldDialogs, newDialogs, oldSeen, newSeen;
        std::vector<std::string> differences;
    } cases[] = {
        {Json::array(),
         Json::array(),
         {{"result", 0}, {"items", {item}}},
         {{"result", 0}, {"items", {item}}},
         {}},
        {Json::array(),
         {{{"box", "Error: Could not delete file."}, {"answer", "OK"}}},
         {{"result", 0}},
         {{"result", 35}},
         {R"(dialog 1: expected none, got {"box":"Error: Could not delete file.","answer":"OK"})",
          "result: expected 0, got 35"}},
        {{{{"file", "Save As"}, {"path", "${OUT}/a"}}},
         Json::array(),
         {{"result", 0}},
         {{"result", 0}},
         {R"(dialog 1: expected {"file":"Save As","path":"${OUT}/a"}, none came)"}},
        {Json::array(),
         Json::array(),
         {{"result", 0}, {"items", Json::array()}},
         {{"result", 0}, {"items", {item}}},
         {R"(items row 0: expected no row, got ["FILE","notes.txt","Phone memory","Read/Write","28","*"])"}},
        {Json::array(),
         Json::array(),
         {{"result", 0}},
         {{"result", 0}, {"devices", Json::array()}},
         {"devices: expected it hidden, got []"}},
    };
    for (const Case& c : cases) {
        // Each case hands over its own JSON, which replaces Ran's default result and rows
        // completely. A field left out of a case is therefore really absent from that step.
        StepOutcome old = Ran(0.01, c.oldSeen), neu = Ran(0.01, c.newSeen);
        old.dialogs = c.oldDialogs;
        neu.dialogs = c.newDialogs;
        // The whole list must match, order included, so an additional difference fails the case
        // just as a missing one does.
        EXPECT_EQ(sessions::CompareShowings(old, neu, {}), c.differences) << c.newSeen.dump();
    }
}

TEST(BuildComparison, EachStepSaysWhereTheBuildsDifferAndWhereARunBrokeOff) {
    // Each round carries one fault on a different side: in the first OLD stops early, in the
    // second NEW answers otherwise. Indexes count from 0 and the texts from 1, so rounds[1] is
    // reported as round 2.
    std::vector<Round> rounds(2);
    rounds[0] = {RunOf({0.01, 0.02}), RunOf({0.01, 0.02})};
    rounds[1] = {RunOf({0.01, 0.02}), RunOf({0.01, 0.02})};
    // The three fields are set by hand to agree with each other. The changed result makes the
    // difference against OLD, while the message is what is reported against the recording:
    // TwoSteps has no expectations from which that text could be worked out.
    rounds[1].newRun.steps[1].seen["result"] = 24;
    rounds[1].newRun.steps[1].status = Status::Failed;
    rounds[1].newRun.steps[1].messages = {"result: expected 0, got 24"};
    // Dropping the last step leaves an OLD run that ended after the start. The run's problem then
    // serves as the reason given for the step it never reached.
    rounds[0].oldRun.steps.pop_back();
    rounds[0].oldRun.problem = "the run ended with signal 11 (Segmentation fault)";
    const auto verdicts = sessions::CompareRuns(TwoSteps(), rounds, {}, {});
    ASSERT_EQ(verdicts.size(), 2u);
    // The start step ran in all four runs with the same showing, so a run that breaks off later
    // must not count against it.
    EXPECT_TRUE(verdicts[0].Passed());
    const auto& copy = verdicts[1];
    EXPECT_EQ(copy.differences,
              std::vector<std::string>{"NEW against OLD (round 2): result: expected 0, got 24"});
    EXPECT_EQ(copy.newAgainstRecording,
              std::vector<std::string>{"NEW (round 2): result: expected 0, got 24"});
    // OLD's only fault is the missing step. That belongs to the errors and must not appear as a
    // departure from the recording.
    EXPECT_TRUE(copy.oldAgainstRecording.empty());
    EXPECT_EQ(copy.errors,
              std::vector<std::string>{"not run in OLD round 1: the run ended with signal 11 "
                                       "(Segmentation fault)"});
    EXPECT_EQ(copy.oldSeconds.size(), 1u) << "only rounds where both ran the step are timed";
    // What is left to time is round 2, with 20 ms on both sides.
    EXPECT_FALSE(copy.slower);
}

// Lets a unique_ptr own the libxml2 document, so it is freed on the early return of a failed
// ASSERT too.
struct XmlDocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The report is read back with an XML parser instead of being searched as text, so it must be well
// formed with its elements properly nested. With a single round the medians are simply the times
// given.
TEST(BuildComparison, TheReportHasACaseAStepWithBothTimesAsProperties) {
    TempDir dir;
    std::vector<Round> rounds = {{RunOf({0.010, 0.131}), RunOf({0.011, 0.412})}};
    const auto verdicts = sessions::CompareRuns(TwoSteps(), rounds, {}, {});
    const auto run = sessions::ComparisonOutcome("s.jsonl", verdicts);
    const std::string path = (dir.path() / "report.xml").string();
    ASSERT_TRUE(sessions::WriteJUnitReport(path, run));
    std::unique_ptr<xmlDoc, XmlDocDeleter> doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
    ASSERT_TRUE(doc);
    std::vector<std::map<std::string, std::string>> properties;
    std::vector<std::string> failures;
    // The cases lie two levels below the root. Blank text between the suites is a node as well,
    // but it has no children, so the inner loop passes over it.
    for (xmlNode* suite = xmlDocGetRootElement(doc.get())->children; suite; suite = suite->next)
        for (xmlNode* c = suite->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, BAD_CAST "testcase")) continue;
            // Both lists grow before the case's parts are looked at. A case without a failure so
            // keeps an empty text, and one index means the same case in both.
            properties.emplace_back();
            failures.emplace_back();
            for (xmlNode* part = c->children; part; part = part->next) {
                if (xmlStrEqual(part->name, BAD_CAST "failure")) {
                    // xmlGetProp hands over a copy the caller must release with xmlFree, which can
                    // be done once the string has taken the text.
                    xmlChar* m = xmlGetProp(part, BAD_CAST "message");
                    failures.back() = reinterpret_cast<char*>(m);
                    xmlFree(m);
                }
                if (!xmlStrEqual(part->name, BAD_CAST "properties")) continue;
                for (xmlNode* p = part->children; p; p = p->next) {
                    // Indentation between the properties shows up as text nodes, which have no
                    // attributes to read.
                    if (p->type != XML_ELEMENT_NODE) continue;
                    xmlChar* n = xmlGetProp(p, BAD_CAST "name");
                    xmlChar* v = xmlGetProp(p, BAD_CAST "value");
                    properties.back()[reinterpret_cast<char*>(n)] = reinterpret_cast<char*>(v);
                    xmlFree(n);
                    xmlFree(v);
                }
            }
        }
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties[1]["old_ms"], "131");
    EXPECT_EQ(properties[1]["new_ms"], "412");
    EXPECT_EQ(properties[1]["ratio"], "3.1x");
    EXPECT_EQ(properties[0]["old_ms"], "10");
    // The start step went from 10 to 11 ms, 1.1 times and 1 ms more, so it carries its times but
    // no failure.
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "slower: step 7, Copy file from device...: 412 ms against 131 ms, 3.1x");
}

// Covers the way from StepReportWriter through the file to ReadStepReport. The second step leaves
// seconds and showing unset, so the values a stopped step has must survive the trip as well.
TEST(StepReport, StepsReadBackAsWrittenAndALineCutShortIsLeftOut) {
    TempDir dir;
    const std::string path = (dir.path() / "steps.jsonl").string();
    StepOutcome one = Ran(0.25);
    one.name = "step 0: start the window";
    one.line = 2;
    one.dialogs = {{{"box", "Are you sure?"}, {"answer", "Cancel"}}};
    StepOutcome two;
    two.name = "step 1: click 1012 \"Connect\"";
    two.status = Status::Error;
    two.messages = {"did not end within 1 s"};
    {
        // The inner block ends the writer's life before the test appends to the same file and
        // reads it.
        sessions::StepReportWriter writer(path, "s.jsonl", 3);
        ASSERT_TRUE(writer.Ok());
        writer.Write(0, one);
        writer.Write(1, two);
    }
    // The line stops inside a string, without closing quote, brace or newline, as when a process
    // dies while writing. The temporary stream is closed at the end of the statement, so the text
    // is in the file before the reader opens it.
    std::ofstream(path, std::ios::app) << R"({"index": 2, "name": "step 2)";
    const auto steps = sessions::ReadStepReport(path);
    // A damaged last line still gives a report with the steps before it. No value at all is the
    // answer for a file that is not there, as the last expectation shows.
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 2u);
    EXPECT_EQ((*steps)[0].name, one.name);
    EXPECT_EQ((*steps)[0].line, 2);
    EXPECT_DOUBLE_EQ((*steps)[0].seconds, 0.25);
    EXPECT_EQ((*steps)[0].dialogs, one.dialogs);
    EXPECT_EQ((*steps)[0].seen, one.seen);
    EXPECT_EQ((*steps)[1].status, Status::Error);
    EXPECT_EQ((*steps)[1].messages, two.messages);
    // Nothing shown must come back as null and not as an empty object, or a step that never ended
    // would look like one that showed nothing.
    EXPECT_TRUE((*steps)[1].seen.is_null());
    EXPECT_FALSE(sessions::ReadStepReport((dir.path() / "none.jsonl").string()));
}

// The three steps stand for three rules: the first names no expectations, the second names some,
// and the third does not end in the run.
TEST(SessionUpdate, ExpectationsAndDialogsAreReplacedActionsAndAnswersKept) {
    sessions::Session session = TwoSteps();
    sessions::Step third;
    third.number = 8;
    third.action = {{"click", 1013}, {"text", "Disconnect"}};
    third.expect = {{"result", 0}};
    session.steps.push_back(third);
    session.steps[1].dialogs = {{{"file", "Save As"}, {"path", "${OUT}/notes.txt"}}};
    // Three fields are named, and the run below shows only two of them, along with a "phase" that
    // was not asked for.
    session.steps[1].expect = {{"result", 0}, {"items", Json::array()}, {"devices", Json::array()}};
    session.steps[1].limitSeconds = 5;

    sessions::RunOutcome run;
    // The outcomes line up with the session's steps by position. The default StepOutcome at the
    // end, with nothing seen, plays the step that did not end.
    run.steps = {Ran(0.01, {{"result", 0}, {"enabled", {1007}}}),
                 Ran(0.01, {{"result", 0}, {"items", kItems}, {"phase", "Receiving"}}),
                 StepOutcome{}};
    // The first dialog is the recorded one and the second is new, so the updated step has to take
    // the run's list whole.
    run.steps[1].dialogs = {
        {{"file", "Save As"}, {"path", "${OUT}/notes.txt"}},
        {{"box", "This file already exists. Replace this file?"}, {"answer", "Cancel"}}};
    const auto update = sessions::UpdatedSession(session, run);
    // Refers into update, which must therefore stay alive as long as steps is used.
    const auto& steps = update.session.steps;
    // The expected value needs parentheses of its own: braces do not protect commas in a macro's
    // arguments, so the preprocessor would split the JSON.
    EXPECT_EQ(steps[0].expect, (Json{{"result", 0}, {"enabled", {1007}}}))
        << "a step that named nothing takes all it showed";
    EXPECT_EQ(steps[1].action, session.steps[1].action);
    EXPECT_EQ(steps[1].dialogs, run.steps[1].dialogs);
    // Of result, items and devices the first two take the run's values, devices is dropped with a
    // note, and phase is not added since the step never named it.
    EXPECT_EQ(steps[1].expect, (Json{{"result", 0}, {"items", kItems}}))
        << "the fields it named, with what came";
    EXPECT_EQ(steps[1].limitSeconds, 5);
    EXPECT_EQ(steps[2].expect, third.expect) << "a step that did not end keeps its expectation";
    // Counts the steps written unchanged because they did not end, here step 8 alone.
    EXPECT_EQ(update.kept, 1u);
    EXPECT_EQ(update.notes,
              (std::vector<std::string>{"step 7: \"devices\" is no longer shown: it is left out",
                                        "step 8 did not end: it is written as it was"}));

    TempDir dir;
    const std::string path = (dir.path() / "new.jsonl").string();
    // WriteSession answers with an empty string on success and with the problem otherwise.
    ASSERT_EQ(sessions::WriteSession(path, update.session), "");
    std::ifstream in(path);
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    // One header line and three steps. The header moves each step one line down, so lines[2] is
    // the step at index 1.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (Json{{"quillon_session", 1}}));
    EXPECT_EQ(lines[2]["step"], 7);
    EXPECT_EQ(lines[2]["limit_seconds"], 5);
    EXPECT_EQ(lines[2]["dialogs"][1]["answer"], "Cancel");
    // Counts the entries of the folder: a default-constructed directory_iterator is the end, so a
    // leftover temporary file would make the distance 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "nothing half-written is left beside it";
    // The folder "no" does not exist and is not created for the caller; the write fails with a
    // text.
    EXPECT_NE(sessions::WriteSession((dir.path() / "no" / "x.jsonl").string(), update.session), "");
}

TEST(RunFolders, EachRunGetsTheDevicesAndSavedFoldersAsTheyWereBeforeTheFirst) {
    TempDir dir;
    const fs::path demo = dir.path() / "demo";
    fs::create_directories(demo / "phone" / "Documents");
    std::ofstream(demo / "phone" / "Documents" / "notes.txt") << "notes";
    fs::create_directories(dir.path() / "elsewhere");
    std::ofstream(dir.path() / "elsewhere" / "a.txt") << "a";
    // The link's target is relative, so when the link itself is copied it leads to Documents
    // inside the copy and not back to the tester's folder.
    fs::create_symlink("Documents", demo / "phone" / "docs");
    // The entries cover a relative folder, the same one given absolutely, one outside the list's
    // own folder, one that does not exist, and an entry that is no object. Relative ones count
    // from the folder devices.json is in.
    const Json list = {{"bluetooth_search_ms", 10},
                       {"devices",
                        {{{"name", "Phone"}, {"folder", "phone"}, {"connection", 4}},
                         {{"name", "Same"}, {"folder", (demo / "phone").string()}},
                         {{"name", "Far"}, {"folder", "../elsewhere"}},
                         {{"name", "Gone"}, {"folder", "missing"}},
                         "not a device"}}};
    std::ofstream(demo / "devices.json") << list.dump();
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    std::ofstream(out / "kept.txt") << "kept";

    std::string problem;
    auto folders = sessions::RunFolders::Make(
        demo / "devices.json", {{"OUT", out}, {"NEW", dir.path() / "absent"}}, problem);
    ASSERT_TRUE(folders) << problem;
    // Taken as a copy, since it is needed once more after folders has been reset.
    const fs::path root = folders->Root();
    EXPECT_EQ(folders->DeviceFolders(), 2u) << "one copy for the folder two entries share";
    // The first pass shows that the copies are made, the second that the changes at the end of the
    // first pass are undone.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(folders->PrepareRun(), "");
        const auto copy = folders->DeviceList();
        ASSERT_TRUE(copy);
        std::ifstream in(*copy);
        const Json written = Json::parse(in);
        EXPECT_EQ(written["bluetooth_search_ms"], 10);
        const auto& devices = written["devices"];
        EXPECT_EQ(devices[0]["folder"], devices[1]["folder"]);
        EXPECT_EQ(devices[4], "not a device");
        // Joining works for either form in the written list: a relative folder is counted from the
        // list's place, and an absolute one replaces the left side.
        const fs::path phone = copy->parent_path() / devices[0]["folder"].get<std::string>();
        const fs::path far = copy->parent_path() / devices[2]["folder"].get<std::string>();
        const fs::path gone = copy->parent_path() / devices[3]["folder"].get<std::string>();
        EXPECT_TRUE(fs::exists(phone / "Documents" / "notes.txt"));
        EXPECT_TRUE(fs::is_symlink(phone / "docs")) << "a link is copied as a link";
        EXPECT_TRUE(fs::exists(far / "a.txt"));
        EXPECT_FALSE(fs::exists(gone)) << "a missing folder is missing in every run";
        EXPECT_FALSE(fs::exists(phone / "Trip")) << "run " << run << " saw the last run's change";
        EXPECT_TRUE(fs::exists(folders->SavedFolder("OUT") / "kept.txt"));
        EXPECT_FALSE(fs::exists(folders->SavedFolder("OUT") / "notes.txt"));
        // NEW was given a folder that does not exist. It still has a place among the copies, but
        // nothing may be created there, or a run would start with a folder the tester does not
        // have.
        EXPECT_FALSE(fs::exists(folders->SavedFolder("NEW")));
        EXPECT_TRUE(fs::is_directory(folders->StateFolder()));
        // What a run does.
        fs::create_directories(phone / "Trip");
        // The run adds a folder, adds a file and deletes one. Copying the originals over the old
        // copies would bring notes.txt back but leave Trip, so PrepareRun has to start from
        // nothing.
        std::ofstream(folders->SavedFolder("OUT") / "notes.txt") << "copied";
        fs::remove(phone / "Documents" / "notes.txt");
    }
    EXPECT_TRUE(fs::exists(demo / "phone" / "Documents" / "notes.txt")) << "the tester's own";
    EXPECT_FALSE(fs::exists(demo / "phone" / "Trip"));
    EXPECT_FALSE(fs::exists(out / "notes.txt"));
    folders.reset();
    EXPECT_FALSE(fs::exists(root)) << "the copies go when the comparison ends";

    // The runs' folder is made under the temporary directory, so asking for that directory as OUT
    // would put the target of the copy inside its source.
    EXPECT_FALSE(
        sessions::RunFolders::Make(std::nullopt, {{"OUT", fs::temp_directory_path()}}, problem))
        << "a folder that holds the copies would be copied into itself";
    EXPECT_NE(problem.find("it holds the runs' own folder"), std::string::npos) << problem;
    // A lone brace is unfinished JSON: the file can be read but not parsed.
    std::ofstream(demo / "broken.json") << "{";
    EXPECT_FALSE(sessions::RunFolders::Make(demo / "broken.json", {}, problem));
    EXPECT_NE(problem.find("is not a JSON object"), std::string::npos) << problem;
}

// A comparison killed (kill -9) leaves its copies behind; the next one
// removes them, and only them: a live comparison's folder, a folder of
// someone else's naming and anything that is no folder of ours are kept.
TEST(RunFolders, TheCopiesAKilledComparisonLeftAreRemovedByTheNext) {
    TempDir dir;
    const char* before = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer getenv gave. Afterwards the
    // pointer is only tested for null.
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    // Builds a folder as a comparison would leave it, with a file two levels down so that removal
    // must be recursive. The lock file is created but held by nobody.
    const auto folder = [&](const std::string& name, bool lock) {
        const fs::path path = dir.path() / name;
        fs::create_directories(path / "run" / "devices");
        std::ofstream(path / "run" / "devices" / "big.bin") << "copied phone";
        if (lock) std::ofstream(path / ".lock");
        return path;
    };
    const fs::path killed = folder("quillon-compare-Ab12Cd", true);
    const fs::path live = folder("quillon-compare-LiVe99", true);
    // An flock belongs to the open file description, so another open of the same file meets the
    // lock even within one process. That lets this test play the live comparison itself.
    const int held = ::open((live / ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as its comparison holds it
    // These names each miss in one way: no lock file, seven characters at the end where six are
    // used, and another prefix. The last is exactly as long as a real name, so checking length
    // alone would not spare it.
    const fs::path unlocked = folder("quillon-compare-NoLock", false);
    const fs::path longer = folder("quillon-compare-Ab12Cd7", true);
    const fs::path other = folder("quillon-compared-Ab12C", true);
    const fs::path target = folder("elsewhere", true);
    // The link's name fits the pattern and its target has a free lock file, so only refusing to
    // follow links keeps the target from being emptied.
    fs::create_directory_symlink(target, dir.path() / "quillon-compare-Link00");
    std::ofstream(dir.path() / "quillon-compare-File00") << "a file";

    std::string problem;
    // No device list and no folders are given; making the runs' folder is enough to set off the
    // removal.
    auto folders = sessions::RunFolders::Make(std::nullopt, {}, problem);
    ASSERT_TRUE(folders) << problem;
    EXPECT_FALSE(fs::exists(killed)) << "left by a killed comparison";
    for (const fs::path& kept : {live, unlocked, longer, other, target})
        EXPECT_TRUE(fs::exists(kept / "run" / "devices" / "big.bin")) << kept;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "quillon-compare-Link00"));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "quillon-compare-File00"));

    // Its own folder is held while it lives: a comparison started beside it
    // keeps it; once it ends, nothing of it is left.
    const fs::path root = folders->Root();
    EXPECT_TRUE(fs::is_regular_file(root / ".lock"));
    // This second Make looks through the same temporary directory and finds the first one's folder
    // there, matching by name and spared by its lock.
    auto beside = sessions::RunFolders::Make(std::nullopt, {}, problem);
    ASSERT_TRUE(beside) << problem;
    EXPECT_TRUE(fs::exists(root)) << "a live comparison's copies";
    folders.reset();
    beside.reset();
    EXPECT_FALSE(fs::exists(root));
    ::close(held);
    // Later tests in this process take their temporary directory from the same variable. One that
    // was not set before has to be unset, not set to an empty string.
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// CheckComparison looks only at which options were given together. Their values are left to
// FillComparison, tested further down.
TEST(ComparisonOptions, WhatGoesWithACompareAndWhatDoesNot) {
    struct Case {
        std::vector<std::string> given;
        std::string problem;
    } cases[] = {
        {{"--component", "--baseline"}, ""},
        {{"--component", "--baseline", "--rounds", "--slower", "--reset", "--junit"}, ""},
        {{"--component"}, ""},
        {{"--update"}, ""},
        {{"--baseline"}, "--baseline needs --component NEW: the build compared with it"},
        {{"--rounds"}, "--rounds needs --baseline OLD"},
        {{"--component", "--slower"}, "--slower needs --baseline OLD"},
        {{"--reset"}, "--reset needs --baseline OLD"},
        {{"--component", "--baseline", "--update"}, "--update does not go with --baseline"},
        {{"--component", "--baseline", "--fail-fast"}, "--fail-fast does not go with --baseline"},
        {{"--component", "--baseline", "--show"}, "--show does not go with --baseline"},
    };
    for (const Case& c : cases) EXPECT_EQ(sessions::CheckComparison(c.given), c.problem);

    TempDir dir;
    const std::string library = (dir.path() / "lib.so").string();
    // Not a loadable library, and it need not be: at this stage the file only has to be there.
    std::ofstream(library) << "x";
    // Besides values out of range, trailing characters such as "3x" are refused rather than cut
    // off. "nan" needs care because it compares false with everything, so a test for less than 1
    // alone would let it through.
    struct Values {
        std::string rounds, slower;
        std::string problem;
    } values[] = {
        {"", "", ""},
        {"3", "2.5", ""},
        {"0", "", "--rounds needs a whole number from 1 to 100, not 0"},
        {"101", "", "--rounds needs a whole number from 1 to 100, not 101"},
        {"3x", "", "--rounds needs a whole number from 1 to 100, not 3x"},
        {"", "0.9", "--slower needs a ratio of 1 or more"},
        {"", "nan", "--slower needs a ratio of 1 or more"},
        {"", "1.5x", "--slower needs a ratio of 1 or more"},
    };
    for (const Values& v : values) {
        sessions::ComparisonRequest request;
        request.component = request.baseline = library;
        const std::string problem = sessions::FillComparison(request, "", v.rounds, v.slower);
        // Only the beginning is compared. An empty expectation would match any text that way,
        // hence the separate check below.
        EXPECT_EQ(problem.substr(0, v.problem.size()), v.problem) << problem;
        if (v.problem.empty()) {
            EXPECT_EQ(problem, "");
        }
        if (v.rounds == "3") {
            EXPECT_EQ(request.rounds, 3);
            EXPECT_DOUBLE_EQ(request.slower, 2.5);
        }
    }
    // NEW exists and OLD was never created, so the message must name the right one of the two.
    sessions::ComparisonRequest request;
    request.component = library;
    request.baseline = (dir.path() / "old.so").string();
    EXPECT_EQ(sessions::FillComparison(request, "", "", ""),
              "the OLD component " + request.baseline + " is not there");
}
}  // namespace

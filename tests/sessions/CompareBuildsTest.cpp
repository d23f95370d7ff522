// Two builds of the component compared by the program itself, as a tester
// runs it: the real component, the real one made slower at copies and
// listings, and one that ends a delete with another result; and a session
// taken anew with --update.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "tests/support/TempDir.h"

// Runs the program as a child process on real builds of the component and judges it by exit code,
// printed text and JUnit report. The fixture makes a fresh demo for each test; Quillon puts the
// shell command together and leaves what was printed in output, and ReadReport turns the report
// into cases that are looked up by step. A command has to run before its output or report is
// examined, and the next call to Quillon replaces output. Comparisons end with 0 when the builds
// are alike, 1 when a step fails or could not run, 2 when no comparison could be made, and 130 on
// an interrupt.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// Has fourteen steps, numbered 0 to 13, on which the case counts and step numbers in the tests
// rest.
const std::string kSession = std::string(QUILLON_EXAMPLES) + "/usb-phone.jsonl";

// Single quotes keep the shell from splitting or expanding the text, so $QUILLON_BUILD in a reset
// command reaches the program untouched. The text itself must not contain a single quote.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// One test case of a JUnit report.
struct Case {
    // A case counts as passed until an element such as "failure" or "error" is found in it.
    std::string name, outcome = "passed", message;
    std::map<std::string, std::string> properties;
};

// A missing attribute gives an empty string. xmlGetProp returns a copy, or null, and xmlFree takes
// either.
std::string Prop(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// A report that is missing or cannot be parsed gives no cases, which the callers notice when they
// ask for 14.
std::vector<Case> ReadReport(const fs::path& report) {
    std::vector<Case> cases;
    xmlDoc* doc = xmlReadFile(report.c_str(), nullptr, XML_PARSE_NONET);
    if (doc == nullptr) return cases;
    for (xmlNode* suite = xmlDocGetRootElement(doc)->children; suite; suite = suite->next)
        for (xmlNode* c = suite->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, BAD_CAST "testcase")) continue;
            Case one;
            one.name = Prop(c, "name");
            for (xmlNode* part = c->children; part; part = part->next) {
                // Blank text between elements is a node named "text", which would otherwise be
                // taken for the outcome.
                if (part->type != XML_ELEMENT_NODE) continue;
                if (xmlStrEqual(part->name, BAD_CAST "properties")) {
                    for (xmlNode* p = part->children; p; p = p->next)
                        if (p->type == XML_ELEMENT_NODE)
                            one.properties[Prop(p, "name")] = Prop(p, "value");
                    continue;
                }
                // The element's name is the outcome as it stands. If a case had several such
                // elements, the last would count.
                one.outcome = reinterpret_cast<const char*>(part->name);
                one.message = Prop(part, "message");
            }
            cases.push_back(one);
        }
    xmlFreeDoc(doc);
    return cases;
}

// The step number a case is named by ("step 7: Copy file from device...").
int StepOf(const Case& c) {
    // "step " is five characters long, and stoi stops at the colon: "step 12: ..." gives 12. A
    // name without a number there would throw.
    return std::stoi(c.name.substr(5));
}

// Busy loops on the given CPUs for as long as this lives: a loaded machine.
class Load {
  public:
    Load(const std::string& cpus, int loops) {
        for (int i = 0; i < loops; ++i) {
            // taskset replaces itself with the shell, and the loop uses only the shell's
            // built-ins. The pid from the spawn is therefore the busy process itself, and killing
            // it leaves nothing running.
            std::vector<std::string> args = {"taskset", "-c", cpus,
                                             "sh",      "-c", "while :; do :; done"};
            // The spawn wants a null-terminated array of writable strings. The pointers lead into
            // args, which must not change until the call has been made.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            // A loop that fails to start is merely not counted; Running lets the test find out.
            if (::posix_spawnp(&pid, "taskset", nullptr, nullptr, argv.data(), environ) == 0)
                pids_.push_back(pid);
        }
    }
    // SIGKILL needs no cooperation from the loop, and the wait collects each process so that no
    // zombie stays behind.
    ~Load() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The number of loops started, not a check that they are still alive.
    size_t Running() const { return pids_.size(); }

  private:
    std::vector<pid_t> pids_;
};

// Two CPUs this process may run on, as taskset names them.
std::string TwoCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return "0,1";
    std::vector<int> cpus;
    // Takes the first two allowed CPUs: a process confined to 4 to 7 gets "4,5". Naming a CPU
    // outside the allowed set could make taskset fail.
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    if (cpus.size() < 2) return "0";
    return std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
}

class CompareBuilds : public ::testing::Test {
  protected:
    void SetUp() override {
        // The script's own output is dropped, but its errors stay visible. A fatal failure in
        // SetUp keeps the test body from running on a demo that was only half made.
        const std::string make = std::string(QUILLON_MAKE_DEMO) + " " + Quoted(demo.string()) +
                                 " " + Quoted(QUILLON_MAKE_DEMO_IPOD) + " >/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        fs::create_directories(out);
        fs::create_directories(dir.path() / "state");
        // The temporary stream creates an empty file, a mount table without a single mount.
        std::ofstream(dir.path() / "mountinfo");
    }

    // The program with only the demo's devices: no drives of this machine,
    // no buses, no display.
    int Quillon(const std::string& arguments, const std::string& prefix = "") {
        // PREFIX stands after the variables and before the program, so env starts taskset, say,
        // which passes the environment on. The program's errors are merged into its output so that
        // tests can search both.
        const std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u TESSARO_DEVICES"
            " XDG_STATE_HOME=" +
            Quoted((dir.path() / "state").string()) +
            " TESSARO_MOUNTINFO=" + Quoted((dir.path() / "mountinfo").string()) +
            " DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus"
            " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus " +
            prefix + " " + Quoted(QUILLON_EXECUTABLE) + " " + arguments + " 2>&1";
        output.clear();
        // The pipe is read to its end before the wait: a program that filled it with nobody
        // reading would block for good.
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        const int status = ::pclose(pipe);
        // -1 stands for a command that could not be started or did not exit normally, a value no
        // exit code can have.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Starts with a blank, so it can be appended straight to other arguments.
    std::string Sets() const {
        return " --set DEMO=" + Quoted(demo.string()) + " --set OUT=" + Quoted(out.string());
    }
    // The first path is NEW and the second OLD. MORE is added to the program's arguments, while
    // PREFIX goes in front of the program.
    int Compare(const std::string& component, const std::string& baseline,
                const std::string& more = "", const std::string& prefix = "") {
        return Quillon("--replay " + Quoted(kSession) + " --component " + Quoted(component) +
                           " --baseline " + Quoted(baseline) + Sets() + " --junit " +
                           Quoted(report.string()) + " " + more,
                       prefix);
    }
    // Steps whose case failed with a message starting so.
    std::set<int> Failing(const std::vector<Case>& cases, const std::string& start) {
        // Searching backwards from position 0 can only match at the very beginning, so this is a
        // prefix test. An empty START takes in every failure, but errors are never counted.
        std::set<int> steps;
        for (const Case& c : cases)
            if (c.outcome == "failure" && c.message.rfind(start, 0) == 0) steps.insert(StepOf(c));
        return steps;
    }
    // The demo untouched: no run wrote into the tester's folders.
    void ExpectDemoAsMade() {
        // The session's steps make these when they run, so finding them here would mean that a run
        // worked on the originals.
        EXPECT_FALSE(fs::exists(demo / "usb-phone" / "notes.txt"));
        EXPECT_FALSE(fs::exists(demo / "usb-phone" / "Trip"));
        EXPECT_TRUE(fs::is_empty(out));
    }

    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order they are declared.
    TempDir dir;
    fs::path demo = dir.path() / "demo";
    fs::path out = dir.path() / "out";
    fs::path report = dir.path() / "report.xml";
    std::string output;
};

// A plain replay whose build under test crashes leaves no report of an
// earlier run behind, which would say that everything passed.
TEST_F(CompareBuilds, AReplayWhoseBuildCrashesLeavesNoEarlierReport) {
    // The planted report claims fourteen tests without a failure, just what a stale file would
    // wrongly tell a reader.
    std::ofstream(report) << "<testsuites tests=\"14\" failures=\"0\"/>\n";
    const int code = Quillon("--replay " + Quoted(kSession) + " --component " +
                             Quoted(QUILLON_CRASHING_COMPONENT) + Sets() + " --junit " +
                             Quoted(report.string()));
    EXPECT_NE(code, 0) << output;
    // A command line refused at once would also end with a code other than 0. This shows that the
    // replay had begun.
    EXPECT_NE(output.find("Replaying"), std::string::npos) << "it ran: " << output;
    EXPECT_FALSE(fs::exists(report)) << "an earlier report stayed, saying all passed";
}

TEST_F(CompareBuilds, ASlowerBuildIsReportedSlowerAtTheCopiesAndListingsAndNowhereElse) {
    // The slow build is NEW here. With three rounds a single disturbed round cannot move a step's
    // median on its own.
    EXPECT_EQ(Compare(QUILLON_SLOW_COMPONENT, TESSARO_LIBRARY, "--rounds 3"), 1) << output;
    const auto cases = ReadReport(report);
    ASSERT_EQ(cases.size(), 14u) << output;
    // Connect, entering Documents, Go Up, Create folder and Delete list a
    // level; the two copies transfer.
    EXPECT_EQ(Failing(cases, "slower: "), (std::set<int>{3, 5, 7, 8, 9, 10, 12})) << output;
    for (const Case& c : cases) {
        // Passed cases need their times too, not just the slow ones.
        EXPECT_TRUE(c.properties.count("old_ms") && c.properties.count("new_ms")) << c.name;
        if (c.outcome == "failure") {
            EXPECT_GE(std::stoi(c.properties.at("new_ms")), 300) << c.name;
        } else {
            EXPECT_EQ(c.outcome, "passed") << c.name << ": " << c.message;
        }
    }
    // The text stops after the first digit because measured times vary: anything from 300 to 399
    // ms fits.
    EXPECT_NE(output.find("\n  step 7, Copy file from device...: 3"), std::string::npos) << output;
    for (const Case& c : cases) {
        if (StepOf(c) != 7) continue;
        EXPECT_EQ(c.message.rfind("slower: step 7, Copy file from device...: 3", 0), 0u)
            << c.message;
    }
    EXPECT_NE(output.find("step  action"), std::string::npos) << "the table: " << output;
    EXPECT_NE(output.find("round 3/3  NEW"), std::string::npos) << output;
    // Seven is the size of the set above, five listings and two copies. Slowness must not be
    // counted as a difference in what was shown.
    EXPECT_NE(output.find("7 slower, 0 different"), std::string::npos) << output;
    ExpectDemoAsMade();
}

TEST_F(CompareBuilds, TheSameBuildAgainstItselfReportsNothingOnALoadedTwoCoreMachine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitised child spends most of a detection starting instrumented
    // helper processes (the iPod recogniser, one an iPod): tens of
    // milliseconds that swing with the load, which measures the sanitiser,
    // not the build. The plain build's run is the one that shows the floor.
    GTEST_SKIP() << "the noise floor is judged on a build without sanitizers";
#endif
    const std::string cpus = TwoCpus();
    // One busy loop for each of the two CPUs, running until the test returns. The program is bound
    // to the same pair below, so it has to compete with them.
    Load load(cpus, 2);
    ASSERT_EQ(load.Running(), 2u);
    // Child processes inherit the CPU binding, so the runs the program starts stay on the loaded
    // pair as well.
    EXPECT_EQ(Compare(TESSARO_LIBRARY, TESSARO_LIBRARY, "--rounds 3", "taskset -c " + cpus), 0)
        << output;
    const auto cases = ReadReport(report);
    ASSERT_EQ(cases.size(), 14u) << output;
    for (const Case& c : cases) EXPECT_EQ(c.outcome, "passed") << c.name << ": " << c.message;
    // The fourteen steps all fall under "alike"; a single false slow-down would change the first
    // two numbers.
    EXPECT_NE(output.find("14 alike, 0 slower, 0 different"), std::string::npos) << output;
    ExpectDemoAsMade();
}

// A build that never returns from a call holds the replay's window, where the
// step's own limit cannot reach: the run is ended at that step, soon after its
// limit, not once every step's limit has passed.
TEST_F(CompareBuilds, ABuildStuckInACallIsStoppedAtThatStep) {
    const fs::path session = dir.path() / "quick.jsonl";
    {
        // The block closes both streams at its end, so the whole session is on disk before the
        // program reads it.
        std::ifstream in(kSession);
        std::ofstream to(session);
        std::string line;
        // The recorded header is read and dropped. The one written in its place sets a limit of 2
        // seconds, and the steps follow unchanged.
        std::getline(in, line);
        to << R"({"quillon_session":1,"devices":"${DEMO}/devices.json","limit_seconds":2})"
           << "\n";
        while (std::getline(in, line)) to << line << "\n";
    }
    // Spelled out instead of going through Compare, which always replays the recorded session.
    EXPECT_EQ(Quillon("--replay " + Quoted(session.string()) + " --component " +
                      Quoted(QUILLON_HANGING_COMPONENT) + " --baseline " + Quoted(TESSARO_LIBRARY) +
                      Sets() + " --junit " + Quoted(report.string())),
              1)
        << output;
    // The 17 seconds are the 2 from the rewritten header and the 15 added to them.
    EXPECT_NE(output.find("step 3 did not end within 17 s, its limit and 15 s more: the run was "
                          "stopped there"),
              std::string::npos)
        << output;
    const auto cases = ReadReport(report);
    ASSERT_EQ(cases.size(), 14u) << output;
    // Steps 0 to 2 ended in both builds and can be compared. From step 3 on NEW has nothing to
    // show, which makes an error and not a difference.
    for (const Case& c : cases)
        EXPECT_EQ(c.outcome, StepOf(c) < 3 ? "passed" : "error") << c.name << ": " << c.message;
    ExpectDemoAsMade();
}

TEST_F(CompareBuilds, ABuildThatAnswersOneResultDifferentlyDiffersAtThatStep) {
    EXPECT_EQ(Compare(QUILLON_CHANGED_COMPONENT, TESSARO_LIBRARY), 1) << output;
    const auto cases = ReadReport(report);
    ASSERT_EQ(cases.size(), 14u) << output;
    // The empty start matches every failure, so this also proves that no step but 12 failed, for
    // whatever reason.
    EXPECT_EQ(Failing(cases, ""), std::set<int>{12}) << output;
    for (const Case& c : cases) {
        if (StepOf(c) != 12) continue;
        // The case's message is exactly the first difference, and dialogs come before fields. The
        // changed result of the same step is therefore looked for in the printed output. No round
        // is named, as --rounds was not given.
        EXPECT_EQ(
            c.message,
            R"(NEW against OLD: dialog 1: expected none, got {"box":"Error: Could not delete file.","answer":"OK"})");
    }
    EXPECT_NE(output.find("NEW against OLD: result: expected 0, got 35"), std::string::npos)
        << output;
    // "NEW:" speaks of the recording and "NEW against OLD:" of the other build. Neither text
    // contains the other, so the two checks stay separate.
    EXPECT_NE(output.find("NEW: result: expected 0, got 35"), std::string::npos)
        << "the recording is compared too: " << output;
    // Counts steps and not differences: the dialog and the result both belong to step 12.
    EXPECT_NE(output.find("0 slower, 1 different"), std::string::npos) << output;
}

TEST_F(CompareBuilds, ABuildThatCrashesEndsOnlyItsOwnRunsAndIsReportedFromThatStep) {
    EXPECT_EQ(Compare(QUILLON_CRASHING_COMPONENT, TESSARO_LIBRARY, "--rounds 2"), 1) << output;
    const auto cases = ReadReport(report);
    ASSERT_EQ(cases.size(), 14u) << output;
    for (const Case& c : cases) {
        // The crash comes in step 3, so the three steps before it ran in both builds and must
        // still be judged.
        if (StepOf(c) < 3) {
            EXPECT_EQ(c.outcome, "passed") << c.name << ": " << c.message;
            continue;
        }
        EXPECT_EQ(c.outcome, "error") << c.name;
        // Both rounds are gathered into one message because they broke off for the same reason.
        // The text after the signal's number is left open.
        EXPECT_EQ(
            c.message.rfind("not run in NEW round 1, NEW round 2: the run ended with signal " +
                                std::to_string(SIGABRT),
                            0),
            0u)
            << c.message;
    }
    // One dot for each of the fourteen steps: OLD's second run is complete although NEW had
    // already crashed in round 1.
    EXPECT_NE(output.find("round 2/2  OLD  .............. 14 steps"), std::string::npos)
        << "OLD's runs went on: " << output;
    // Steps 3 to 13 make eleven. A step missing on one side is counted as an error alone, not as
    // different as well.
    EXPECT_NE(output.find("0 different, 0 not as recorded, 11 errors"), std::string::npos)
        << output;
}

TEST_F(CompareBuilds, AnUpdatedSessionReplaysCleanWhereTheOldOneNoLongerDoes) {
    // A replay changes the phone's folder and the local one, so an untouched copy is set aside
    // before the first run.
    const fs::path pristine = dir.path() / "pristine";
    fs::copy(demo, pristine, fs::copy_options::recursive);
    const fs::path updated = dir.path() / "usb-phone-updated.jsonl";
    // Each replay on the phone as it is now, and an empty local folder.
    auto replay = [&](const std::string& session, const std::string& more = "") {
        // Both folders are removed first: copying over them would leave behind what the last
        // replay had added.
        fs::remove_all(demo);
        fs::remove_all(out);
        fs::copy(pristine, demo, fs::copy_options::recursive);
        fs::create_directories(out);
        return Quillon("--replay " + Quoted(session) + " --component " + Quoted(TESSARO_LIBRARY) +
                       Sets() + " " + more);
    };
    // On the phone as recorded, the session is written again as it was.
    EXPECT_EQ(Quillon("--replay " + Quoted(kSession) + " --component " + Quoted(TESSARO_LIBRARY) +
                      Sets() + " --update " + Quoted(updated.string())),
              0)
        << output;
    {
        std::ifstream a(kSession), b(updated);
        // The files are compared byte for byte, so even the spacing and the order of keys must
        // come back as recorded.
        const std::string was((std::istreambuf_iterator<char>(a)), {});
        const std::string now((std::istreambuf_iterator<char>(b)), {});
        EXPECT_EQ(now, was) << "actions, answers, paths and \"*\" come back as recorded";
    }
    // Added to the untouched copy, so each later replay sees it. The text is 24 bytes long with
    // its newline, the size looked for in the listing at the end.
    std::ofstream(pristine / "usb-phone" / "added.txt") << "a file the phone gained\n";
    EXPECT_EQ(replay(kSession), 1) << output;
    // The same replay that has just failed ends with 0 here: with --update, what came is written
    // down instead of being held against the recording. The file written before is replaced.
    EXPECT_EQ(replay(kSession, "--update " + Quoted(updated.string())), 0) << output;
    EXPECT_NE(output.find("The session as this run saw it is in " + updated.string()),
              std::string::npos)
        << output;
    EXPECT_EQ(replay(updated.string()), 0) << output;
    EXPECT_NE(output.find("14 passed, 0 failed, 0 errors"), std::string::npos) << output;
    // The recorded session still fails on this phone, so the update went to its own file and left
    // the original as it was.
    EXPECT_EQ(replay(kSession), 1) << output;

    std::ifstream old(kSession), now(updated);
    std::vector<std::string> oldLines, newLines;
    for (std::string line; std::getline(old, line);) oldLines.push_back(line);
    for (std::string line; std::getline(now, line);) newLines.push_back(line);
    ASSERT_EQ(oldLines.size(), newLines.size());
    EXPECT_EQ(oldLines[0], newLines[0]) << "the header as it was";
    EXPECT_EQ(oldLines[1], newLines[1]) << "the start is as recorded";
    EXPECT_NE(oldLines[4], newLines[4]) << "Connect now lists the new file";
    EXPECT_NE(newLines[4].find(R"(["FILE","added.txt","Phone memory","Read/Write","24","*"])"),
              std::string::npos)
        << newLines[4];
}

TEST_F(CompareBuilds, RealDevicesAreResetBeforeEachRunOrTheTesterIsWarned) {
    // One step and a header that names no device list, so nothing can be copied and the reset
    // command is the only way back.
    const fs::path session = dir.path() / "start.jsonl";
    std::ofstream(session) << R"({"quillon_session": 1})"
                              "\n"
                           << R"({"step": 0, "action": {"start": true}, "expect": {"result": 0}})"
                           << "\n";
    const fs::path log = dir.path() / "resets.log";
    auto compare = [&](const std::string& more) {
        return Quillon("--replay " + Quoted(session.string()) + " --component " +
                       Quoted(TESSARO_LIBRARY) + " --baseline " + Quoted(TESSARO_LIBRARY) + " " +
                       more);
    };
    EXPECT_EQ(compare("--rounds 2"), 0) << output;
    EXPECT_NE(output.find("warning: without --reset COMMAND nothing brings the devices back"),
              std::string::npos)
        << output;
    // The variables are quoted, so the program's environment for the command fills them in.
    // Appending to the log leaves one line for each reset, in the order they ran.
    EXPECT_EQ(compare("--rounds 2 --reset " +
                      Quoted("echo $QUILLON_BUILD $QUILLON_ROUND >> " + log.string())),
              0)
        << output;
    // The warning belongs to comparisons without a reset command only.
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
    std::ifstream in(log);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    std::string resets((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One reset before each of the four runs, with OLD first in both rounds.
    EXPECT_EQ(resets, "OLD 1\nNEW 1\nOLD 2\nNEW 2\n");
    // A failed reset ends the comparison with 2 and not 1: the builds were not found to differ,
    // they could not be compared.
    EXPECT_EQ(compare("--reset " + Quoted("echo the phone is gone; exit 3")), 2) << output;
    EXPECT_NE(output.find("quillon: the reset command failed before the OLD run of round 1 "
                          "(exit code 3)"),
              std::string::npos)
        << output;
    // What the command printed is passed on, each line marked with a bar, so the tester sees its
    // own explanation.
    EXPECT_NE(output.find("| the phone is gone"), std::string::npos) << output;
}

TEST_F(CompareBuilds, CommandLinesThatCannotMakeAComparisonAreRefused) {
    const std::string session = " --replay " + Quoted(kSession) + Sets();
    const std::string both = session + " --component " + Quoted(TESSARO_LIBRARY) + " --baseline " +
                             Quoted(TESSARO_LIBRARY);
    const fs::path junk = dir.path() / "junk.so";
    // Exists but cannot be loaded, which separates the two refusals: a path that leads nowhere and
    // a file that is no library.
    std::ofstream(junk) << "no library\n";
    // The reason only has to occur in the output, since some messages go on with text from the
    // system, such as why a library cannot be loaded.
    struct Refusal {
        std::string arguments, reason;
    } cases[] = {
        {session + " --baseline " + Quoted(TESSARO_LIBRARY),
         "--baseline needs --component NEW: the build compared with it"},
        {session + " --rounds 3", "--rounds needs --baseline OLD"},
        {both + " --rounds 0", "--rounds needs a whole number from 1 to 100, not 0"},
        {both + " --slower 0.5", "--slower needs a ratio of 1 or more"},
        {both + " --fail-fast", "--fail-fast does not go with --baseline"},
        {session + " --component " + Quoted(TESSARO_LIBRARY) + " --baseline /nonexistent/old.so",
         "the OLD component /nonexistent/old.so is not there"},
        {session + " --component " + Quoted(TESSARO_LIBRARY) + " --baseline " +
             Quoted(junk.string()),
         "the OLD component " + junk.string() + " cannot be loaded: "},
        {session + " --component " + Quoted(junk.string()) + " --baseline " +
             Quoted(TESSARO_LIBRARY),
         "the NEW component " + junk.string() + " cannot be loaded: "},
        {session + " --update " + Quoted(kSession), "would replace the session it replays"},
        {session + " --update /nonexistent/new.jsonl", "--update: the folder /nonexistent"},
        {"--record x.jsonl --baseline " + Quoted(TESSARO_LIBRARY),
         "--baseline belongs to --replay"},
        {"--baseline " + Quoted(TESSARO_LIBRARY), "--baseline belongs to --replay"},
    };
    for (const Refusal& c : cases) {
        EXPECT_EQ(Quillon(c.arguments), 2) << c.arguments << "\n" << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << c.arguments << "\n" << output;
        // Refusals must come before anything is replayed, because a run could already change the
        // devices.
        EXPECT_EQ(output.find("Replaying"), std::string::npos) << "nothing ran: " << output;
    }
    EXPECT_FALSE(fs::exists(report));
}
}  // namespace

namespace {
TEST_F(CompareBuilds, CtrlCEndsTheRunningReplayAndLeavesNoCopiesBehind) {
    // A temporary folder of its own lets the last check demand that it be empty, without being
    // misled by what other programs leave in the shared one.
    const fs::path temp = dir.path() / "tmp";
    fs::create_directories(temp);
    // The cd makes the relative names state, mountinfo and out.log land in the test's folder. The
    // interrupt comes after 1.5 seconds, while work remains: seven slow steps of at least 300 ms
    // each already take 2.1 seconds in one NEW run, and five rounds are asked for.
    const std::string command = "cd " + Quoted(dir.path().string()) +
                                " && TMPDIR=" + Quoted(temp.string()) +
                                " XDG_STATE_HOME=state TESSARO_MOUNTINFO=mountinfo"
                                " DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus"
                                " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus"
                                " timeout --preserve-status -s INT 1.5 " +
                                Quoted(QUILLON_EXECUTABLE) + " --replay " + Quoted(kSession) +
                                " --component " + Quoted(QUILLON_SLOW_COMPONENT) + " --baseline " +
                                Quoted(TESSARO_LIBRARY) + Sets() + " --rounds 5 > out.log 2>&1";
    const auto started = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ifstream in(dir.path() / "out.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With --preserve-status timeout answers the exit code the program chose.
    EXPECT_EQ(WEXITSTATUS(status), 130) << log;
    // Far more than the 1.5 seconds before the interrupt, so a busy machine does not fail the
    // test.
    EXPECT_LT(seconds, 10) << "the running replay was ended, not waited for";
    EXPECT_NE(log.find("quillon: interrupted"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(temp)) << "the runs' copies and registrations are gone";
    ExpectDemoAsMade();
}
}  // namespace

// The real program given sessions that cannot be used: each refused with exit
// 2, its line and reason, before anything runs (no "Replaying", no report
// left from an earlier run), and never by a crash or a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/sessions/CorpusCases.h"
#include "tests/support/TempDir.h"

// Runs the built program as a child process on sessions and command lines it must turn down, then
// checks its exit code, its output and the files it leaves. Quillon prepares the environment,
// starts the program, waits for it and returns a Ran; ExpectRefused plants an old report, adds
// --junit and checks everything a refusal has in common. Both work in the fixture's own folder,
// which is new for each test. One test also lets a replay run through, to show that the refusal
// before it hung on the unset variable.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The defaults also stand for a program that could not be started: exit code -1 and signal 0,
// which fails a check for 0 or 2. One killed for taking too long has exit code -1 and signal
// SIGKILL.
struct Ran {
    int exitCode = -1;  // -1 when it did not exit by itself
    int signal = 0;
    std::string output;
};

class Refusal : public ::testing::Test {
  protected:
    // The program with no display and none of this machine's devices or buses;
    // ended after a while, as a hang is a fault too.
    Ran Quillon(std::vector<std::string> args) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // The names end in "=" so that just these variables are dropped, while TESSARO_
            // without it drops the whole family. TESSARO_MOUNTINFO is then set anew below.
            if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
                !entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("TESSARO_"))
                env.push_back(entry);
        }
        // The temporary stream creates an empty file and closes it at the end of the statement.
        std::ofstream(dir.path() / "mountinfo");
        env.push_back("TESSARO_MOUNTINFO=" + (dir.path() / "mountinfo").string());
        env.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus");
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus");
        args.insert(args.begin(), QUILLON_EXECUTABLE);
        // posix_spawn takes arrays of char* that end in a null pointer. These pointers lead into
        // the strings of args and env, so neither vector may change between here and the spawn.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string out = (dir.path() / "output").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the order they are added: descriptor 1 is opened on the file first,
        // then 2 becomes a copy of it. The other way round, error messages would go to the test's
        // own output. A file, unlike a pipe, cannot fill up and block the child while this process
        // merely waits.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Ran run;
        // posix_spawn returns the error number itself; without a child there is nothing to wait
        // for.
        if (spawned != 0) return run;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // waitpid has no time limit of its own, so it is asked every 10 ms without blocking. It
        // returns 0 as long as the child is running.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        run.output = text.str();
        return run;
    }

    // Refused before anything ran, with `reason`; an old report is gone.
    void ExpectRefused(const std::vector<std::string>& args, const std::string& reason) {
        // A report of 11 passed tests: left in place, it would tell CI that the refused replay had
        // succeeded.
        std::ofstream(report) << "<testsuites tests=\"11\" failures=\"0\"/>\n";
        std::vector<std::string> withReport = args;
        withReport.insert(withReport.end(), {"--junit", report.string()});
        std::string label;
        // Arguments are cut to 80 characters, as the value of LONG alone has more than 256.
        for (const std::string& a : args) label += a.substr(0, 80) + " ";
        const Ran run = Quillon(withReport);
        EXPECT_EQ(run.signal, 0) << label << ": ended by signal " << run.signal << "\n"
                                 << run.output;
        EXPECT_EQ(run.exitCode, 2) << label << "\n" << run.output;
        EXPECT_NE(run.output.find(reason), std::string::npos) << label << "\n" << run.output;
        EXPECT_EQ(run.output.find("Replaying"), std::string::npos) << label << ": it ran";
        EXPECT_FALSE(fs::exists(report)) << label << ": an old report was left in place";
    }

    TempDir dir;
    // Must stay below dir, since members are initialized in the order they are declared and this
    // one uses dir.
    fs::path report = dir.path() / "report.xml";
};

// The same table as in CorpusTest, this time through the command line: --set supplies LONG, and
// the reason must follow the program's name and the file's path.
TEST_F(Refusal, EveryInputOfTheCorpusIsRefusedWithItsLineAndReason) {
    for (const corpus::Case& c : corpus::Cases()) {
        const std::string file = (fs::path(QUILLON_SESSION_CORPUS) / c.file).string();
        ExpectRefused({"--replay", file, "--set", "LONG=" + corpus::LongFolder()},
                      "quillon: " + file + ": " + c.reason);
    }
}

TEST_F(Refusal, WhatIsNoSessionFileIsRefusedWithoutReadingItWhole) {
    // Nobody ever opens this pipe for writing, so a plain blocking open for reading would hang
    // until the 60 seconds are over.
    const fs::path fifo = dir.path() / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = dir.path() / "huge.jsonl";
    // The comma first creates the file, as resize_file needs one that exists, and then passes its
    // path on. The size is 134217728 + 1, one byte over the limit of 128 MiB, without the test
    // writing any data.
    fs::resize_file((std::ofstream(huge), huge), (128u << 20) + 1);
    const fs::path longLine = dir.path() / "long-line.jsonl";
    {
        std::ofstream out(longLine);
        // The second line holds 17 MiB of letters: over the 16 MiB allowed for a line, but far
        // below the limit for a file, so the rule for lines is the one that must answer.
        out << "{\"quillon_session\": 1}\n{\"action\": {\"click\": 1007}, \"expect\": {\"phase\": "
               "\""
            << std::string(17u << 20, 'a') << "\"}}\n";
    }
    const struct {
        std::string file, reason;
    } cases[] = {
        {"/dev/zero", "quillon: /dev/zero: is not a regular file"},
        {fifo.string(), ": is not a regular file"},  // and it did not wait for a writer
        {dir.path().string(), ": is not a regular file"},
        {huge.string(), ": is longer than 128 MiB"},
        {longLine.string(), ": line 2: longer than 16 MiB"},
        {(dir.path() / "gone.jsonl").string(), ": cannot be read"},
    };
    for (const auto& c : cases) ExpectRefused({"--replay", c.file}, c.reason);
}

TEST_F(Refusal, AReplayRefusedForItsCommandLineLeavesNoOldReport) {
    const fs::path session = dir.path() / "s.jsonl";
    // A header alone is a usable session, so the refusals here come from the command line.
    std::ofstream(session) << "{\"quillon_session\": 1}\n";
    // The value "1" has no "=", so it names no variable.
    ExpectRefused({"--replay", session.string(), "--set", "1"}, "--set needs NAME=VALUE");
    ExpectRefused({"--replay", session.string(), "--pace", "1"}, "--pace belongs to --show");
    // Named as the report, the session itself is left alone.
    const Ran run =
        Quillon({"--replay", session.string(), "--junit", session.string(), "--set", "1"});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    // The old report is removed even when the command line is refused; with --junit naming the
    // session, that removal must not happen.
    EXPECT_TRUE(fs::exists(session)) << "a refused line removed the session";
}

// The files a replay writes never take the place of the session or of each
// other.
TEST_F(Refusal, AnOutputNamingTheSessionOrAnotherOutputIsRefused) {
    const fs::path session = dir.path() / "s.jsonl";
    const std::string text = "{\"quillon_session\": 1}\n";
    std::ofstream(session) << text;
    const std::string steps = (dir.path() / "steps.jsonl").string();
    // ExpectRefused adds --junit with the report's path, so the second and third rows clash with
    // that option although they do not show it. The last row lets the two other outputs clash with
    // each other.
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"--step-report", session.string()}, "would replace the session itself"},
        {{"--step-report", report.string()}, "--junit and --step-report name the same file"},
        {{"--update", report.string()}, "--junit and --update name the same file"},
        {{"--step-report", steps, "--update", steps},
         "--step-report and --update name the same file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--replay", session.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ExpectRefused(args, c.reason);
        // Read again after each case, so that the case which damaged the session is the one that
        // fails.
        std::ifstream in(session);
        const std::string now((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        EXPECT_EQ(now, text) << c.reason << ": the session was written over";
        EXPECT_FALSE(fs::exists(steps)) << c.reason;
    }
}

TEST_F(Refusal, AVariableIsNeededOnlyWhereItIsUsed) {
    const fs::path session = dir.path() / "s.jsonl";
    // DEMO appears nowhere but in the header's list of devices, so replacing that list removes the
    // sole need for it.
    std::ofstream(session) << "{\"quillon_session\": 1, \"devices\": \"${DEMO}/devices.json\"}\n";
    std::ofstream(dir.path() / "devices.json") << "{\"devices\": []}\n";
    // The header's list is used: its variable must be given.
    ExpectRefused({"--replay", session.string()}, "s.jsonl: line 1: the variable DEMO is not set");
    // --devices replaces it: the header's variable is not needed.
    const Ran run =
        Quillon({"--replay", session.string(), "--devices", (dir.path() / "devices.json").string(),
                 "--component", TESSARO_LIBRARY});
    // The header alone counts as one step, which is why the output speaks of 1 step and of 1 of 1
    // run.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Replaying " + session.string() + ": 1 step\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("1 of 1 step run, 1 passed, 0 failed, 0 errors"), std::string::npos)
        << run.output;
}

TEST_F(Refusal, ASaveIntoAFolderThatIsNotThereNamesTheFolderAndTheVariable) {
    const fs::path session = dir.path() / "s.jsonl";
    std::ofstream(session) << "{\"quillon_session\": 1}\n"
                              "{\"action\": {\"click\": 1025}, \"dialogs\": [{\"file\": \"Save "
                              "As\", \"path\": \"${OUT}/notes.txt\"}]}\n";
    // The folder "out" is never created. The message has to name it as expanded and also the
    // variable it came from, because the session's own text shows just ${OUT}.
    ExpectRefused({"--replay", session.string(), "--set", "OUT=" + (dir.path() / "out").string()},
                  "line 2: the folder " + (dir.path() / "out").string() +
                      " that the session saves into is not there (it comes from ${OUT}");
}
}  // namespace

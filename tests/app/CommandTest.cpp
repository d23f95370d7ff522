// The installed command as a terminal meets it: the real program, run as a
// child process, with and without a display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace {
struct Outcome {
    int exitCode = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
};

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program that opened its window would wait there for the tester; it is
// ended after a while and reported as such.
Outcome RunQuillon(const std::vector<std::string>& args, bool display,
                   const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("QT_QPA_PLATFORM="))
            continue;
        env.push_back(entry);
    }
    if (display) env.push_back("QT_QPA_PLATFORM=offscreen");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argv{QUILLON_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());

    TempDir dir;
    const auto outFile = dir.path() / "out";
    const auto errFile = dir.path() / "err";
    std::vector<char*> argvp, envp;
    for (auto& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(outFile.c_str(), "w", stdout) ||
            !std::freopen(errFile.c_str(), "w", stderr))
            ::_exit(127);
        ::execve(argvp[0], argvp.data(), envp.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!outcome.timedOut && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    outcome.out = ReadAll(outFile);
    outcome.err = ReadAll(errFile);
    return outcome;
}

struct Case {
    std::vector<std::string> args;
    bool display;
    int exitCode;
    std::string outStart;  // stdout starts with this; empty: nothing on stdout
    std::string errStart;  // stderr starts with this; empty: nothing on stderr
};

const std::string kTryHelp = "Try 'quillon --help' for more information.\n";
const std::string kVersion = std::string("quillon ") + QUILLON_VERSION + "\n";

TEST(Command, AnswersOnTheTerminalWithoutOpeningAWindow) {
    const Case cases[] = {
        // With no display a window could not open, so an answer proves none was needed.
        {{"--help"}, false, 0, "Usage: quillon [OPTION]...\n", ""},
        {{"--version"}, false, 0, kVersion, ""},
        // With a display the window would open and wait: the answer comes first.
        {{"--help"}, true, 0, "Usage: quillon [OPTION]...\n", ""},
        {{"--version"}, true, 0, kVersion, ""},
        {{"--version", "--help"}, true, 0, "Usage: quillon [OPTION]...\n", ""},
        {{"--bogus"}, true, 2, "", "quillon: unknown option '--bogus'\n" + kTryHelp},
        // The short forms a terminal user tries first.
        {{"-h"}, true, 0, "Usage: quillon [OPTION]...\n", ""},
        {{"-V"}, false, 0, kVersion, ""},
        {{"-x"}, true, 2, "", "quillon: unknown option '-x'\n" + kTryHelp},
        {{"session.jsonl"},
         true,
         2,
         "",
         "quillon: unexpected argument 'session.jsonl'\n" + kTryHelp},
        {{"--help=yes"}, true, 2, "", "quillon: option '--help' takes no value\n" + kTryHelp},
        {{"--version", "--bogus"}, true, 2, "", "quillon: unknown option '--bogus'\n" + kTryHelp},
        {{"--bogus"}, false, 2, "", "quillon: unknown option '--bogus'\n" + kTryHelp},
        // Without options it goes on to the window, which needs a display.
        {{}, false, 2, "", "Quillon cannot open its window: there is no display"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        label += c.display ? "(display)" : "(no display)";
        const Outcome got = RunQuillon(c.args, c.display);
        EXPECT_FALSE(got.timedOut) << label << ": it opened a window";
        EXPECT_EQ(got.exitCode, c.exitCode) << label << "\n" << got.err;
        if (c.outStart.empty())
            EXPECT_EQ(got.out, "") << label;
        else
            EXPECT_TRUE(got.out.starts_with(c.outStart)) << label << "\n" << got.out;
        if (c.errStart.empty())
            EXPECT_EQ(got.err, "") << label;
        else
            EXPECT_TRUE(got.err.starts_with(c.errStart)) << label << "\n" << got.err;
    }
}

TEST(Command, HelpListsTheOptionsAndPointsToTheManualPage) {
    const Outcome got = RunQuillon({"--help"}, false);
    ASSERT_EQ(got.exitCode, 0);
    EXPECT_NE(got.out.find("\n  --help "), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("\n  --version "), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("quillon(1)"), std::string::npos) << got.out;
}

// An X display name with no server behind it: :99 unless something serves it here.
std::string DeadDisplay() {
    for (int n = 99;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
}

// Qt aborts (134) when the display it picked does not answer; every start
// that needs the window says instead that it cannot open it, how to run it
// then, and ends with 2. The installed program knows nothing of the build's
// own `make run`.
TEST(Command, AnUnusableDisplayIsRefusedWithTheWayToRunIt) {
    TempDir dir;
    const auto session = (dir.path() / "s.jsonl").string();
    std::ofstream(session) << R"({"quillon_session": 1})"
                           << "\n";
    const std::string display = "DISPLAY=" + DeadDisplay();
    struct DisplayCase {
        std::vector<std::string> args;
        std::string says;   // the line that names the reason
        std::string howTo;  // and what to do
    };
    const DisplayCase cases[] = {
        {{}, "Quillon cannot open its window: cannot connect to the display", "xvfb-run"},
        {{"--record", (dir.path() / "new.jsonl").string()},
         "quillon: cannot open the window to record in: cannot connect to the display",
         "quillon --replay FILE"},
        {{"--replay", session, "--show"},
         "quillon: --show: Quillon cannot open its window: cannot connect to the display",
         "without --show the replay needs no window"},
    };
    for (const DisplayCase& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        const Outcome got = RunQuillon(c.args, false, {display});
        EXPECT_FALSE(got.timedOut) << label;
        EXPECT_EQ(got.exitCode, 2) << label << "\n" << got.err;
        EXPECT_TRUE(got.err.starts_with(c.says)) << label << "\n" << got.err;
        EXPECT_NE(got.err.find(display.substr(8)), std::string::npos) << got.err;
        EXPECT_NE(got.err.find(c.howTo), std::string::npos) << label << "\n" << got.err;
        EXPECT_EQ(got.err.find("make run"), std::string::npos) << label << "\n" << got.err;
        EXPECT_EQ(got.out, "") << label;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.jsonl")) << "nothing was recorded";
}

TEST(Command, AskedForX11WithoutADisplayItSaysSoRatherThanAborting) {
    const Outcome got = RunQuillon({}, false, {"QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(got.exitCode, 2) << got.err;
    EXPECT_TRUE(
        got.err.starts_with("Quillon cannot open its window: QT_QPA_PLATFORM asks for "
                            "X11 (xcb), but DISPLAY is not set\n"))
        << got.err;
}

// A Wayland display Qt cannot use (no compositor there, or no Wayland plugin)
// sends Qt on to X11; an X11 display that is missing or dead then is refused
// as such, never an abort inside Qt.
TEST(Command, AWaylandDisplayQtCannotUseIsRefusedRatherThanAborting) {
    TempDir runtime;
    const std::string wayland = "WAYLAND_DISPLAY=quillon-no-wayland-0";
    const std::string xdg = "XDG_RUNTIME_DIR=" + runtime.path().string();
    const struct {
        std::vector<std::string> env;
        std::string says;
    } cases[] = {
        {{wayland, xdg}, "Quillon cannot open its window: WAYLAND_DISPLAY (quillon-no-wayland-0)"},
        {{wayland, xdg, "DISPLAY=" + DeadDisplay()},
         "Quillon cannot open its window: cannot connect to the display"},
        {{wayland, xdg, "QT_QPA_PLATFORM=wayland"},
         "Quillon cannot open its window: QT_QPA_PLATFORM asks for Wayland"},
    };
    for (const auto& c : cases) {
        const Outcome got = RunQuillon({}, false, c.env);
        EXPECT_FALSE(got.timedOut) << c.says;
        EXPECT_EQ(got.exitCode, 2) << c.says << "\n" << got.err;
        EXPECT_TRUE(got.err.starts_with(c.says)) << got.err;
        EXPECT_NE(got.err.find("quillon --replay FILE"), std::string::npos) << got.err;
    }
}

TEST(Command, WithNoDisplayAtAllItSaysHowToRunItWithoutTheBuildsTools) {
    const Outcome got = RunQuillon({}, false);
    EXPECT_EQ(got.exitCode, 2);
    EXPECT_NE(got.err.find("xvfb-run -a quillon"), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("quillon --replay FILE"), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("make run"), std::string::npos) << got.err;
}
}  // namespace

namespace {
// quillon-regsvr as a terminal meets it: help is help, not a library's name.
TEST(RegisterCommand, AnswersHelpAndRefusesAnUnknownOptionWithoutLoadingAnything) {
    const struct {
        std::string arguments;
        int exitCode;
        std::string start;
    } cases[] = {
        {"--help", 0, "usage: quillon-regsvr [-u] LIBRARY\n"},
        {"-h", 0, "usage: quillon-regsvr [-u] LIBRARY\n"},
        {"-u --help", 0, "usage: quillon-regsvr [-u] LIBRARY\n"},
        {"--bogus", 2, "quillon-regsvr: unknown option '--bogus'\n"},
        {"", 2, "usage: quillon-regsvr [-u] LIBRARY\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Were a library loaded or registered, it would be under this folder.
        const std::string command = "COM_REGISTRY_PATH='" + dir.path().string() + "' '" +
                                    QUILLON_REGSVR + "' " + c.arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[1024];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        const int status = ::pclose(pipe);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode) << c.arguments;
        EXPECT_TRUE(output.starts_with(c.start)) << c.arguments << "\n" << output;
        EXPECT_EQ(output.find("cannot load"), std::string::npos) << c.arguments << "\n" << output;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.arguments;
    }
}
}  // namespace

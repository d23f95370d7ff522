// What the manual page says of each option beyond its --help line, with an
// example each. An option added to the table in Options.cpp needs its entry
// here: the manual page's test fails without one.
#include "app/ManualPage.h"

namespace cmdline {
namespace {
using U = ManualUse;
// Fields in order: name, use, repeatable, description, what the example does, the example. Names
// must equal the long names in kOptions, as EntryFor compares them exactly. The order of entries
// here does not matter, since the page follows the option table. Write hyphens and backslashes
// plainly: the page builder passes these texts through Roff, and an escape written here would be
// escaped again. The use places an option in the synopsis and has to agree with kSessionOptions,
// which decides what is accepted: --junit is ReplayOnly in both. The flag true, as for --set, adds
// "..." after the closing bracket.
constexpr ManualEntry kManual[] = {
    {"--help", U::Alone, false, "Nothing else is done and no window is needed.",
     "Show the options:", "quillon --help"},
    {"--version", U::Alone, false, "Nothing else is done and no window is needed.",
     "Show the version:", "quillon --version"},
    {"--record", U::Mode, false,
     "The window opens as usual and its title says that it is recording; each step is "
     "written as soon as it is complete, and closing the window ends the session.",
     "Record a session while working in the window:", "quillon --record run.jsonl"},
    {"--replay", U::Mode, false,
     "Each action is performed when the dialog is idle, as a person "
     "would; message boxes and file dialogs are answered as recorded, and what follows is "
     "compared with the record. Each step is a test case: a difference is a failure naming "
     "the step, what was expected and what came; a step that does not end within its limit "
     "is an error. Before the first step the terminal names the component under test (its "
     "library, size, modification time and build ID), then shows each step and a summary. "
     "A session that cannot be used is refused, with its line and the reason, before "
     "anything runs.",
     "Replay a session without a display:", "quillon --replay run.jsonl"},
    {"--component", U::RecordOrReplay, false,
     "Create the component from LIBRARY instead of the "
     "registered one, for this run only; the tester's own registration is left alone.",
     "Replay against another build of the component:",
     "quillon --replay run.jsonl --component build/tessaro/libtessaro.so"},
    {"--devices", U::RecordOrReplay, false,
     "The component offers the simulated devices of LIST (a JSON "
     "file, as TESSARO_DEVICES names). A replay without it uses the list that the "
     "session's header names, if any.",
     "Record on a list of simulated devices:",
     "quillon --record run.jsonl --devices demo/devices.json"},
    {"--set", U::RecordOrReplay, true,
     "Local paths in a session are written relative to "
     "variables (${SESSION}, the session file's folder; ${HOME}; and any given with "
     "--set), so that a session recorded on one machine replays on another. Give it once "
     "for each variable.",
     "Replay with the local files in another folder:",
     "quillon --replay run.jsonl --set OUT=/tmp/out"},
    {"--junit", U::ReplayOnly, false,
     "One test suite for the session, one test case for each step, failures "
     "and errors with what was expected and what came; the suite's properties name the "
     "component under test.",
     "Replay for a CI server and keep the report:",
     "quillon --replay run.jsonl --junit report.xml"},
    {"--fail-fast", U::ReplayOnly, false,
     "The steps after the first one that fails or errs are not run.",
     "Stop a long replay at its first failure:", "quillon --replay run.jsonl --fail-fast"},
    {"--show", U::ReplayOnly, false,
     "The replay needs a display then, and its boxes and file dialogs are "
     "answered without being shown.",
     "Watch a replay in the window:", "quillon --replay run.jsonl --show"},
    {"--pace", U::ReplayOnly, false,
     "The pause, from 0 to 60 seconds, that a watched replay makes before each step's action, "
     "so a person can follow it; 0.5 when not given.",
     "Watch a replay slowly:", "quillon --replay run.jsonl --show --pace 2"},
    {"--baseline", U::ReplayOnly, false,
     "Needs --component NEW. The session is replayed against LIBRARY (OLD) and the "
     "--component build (NEW) in turn, each run on fresh copies of the simulated devices and "
     "of the local folders the session saves into; each step's showing is compared between "
     "the builds and its times are set side by side. A step that differs, or whose NEW time "
     "is above --slower times OLD's and more than 50 ms longer, fails.",
     "Compare a new build with the installed one:",
     "quillon --replay run.jsonl --component build/tessaro/libtessaro.so "
     "--baseline /usr/lib/x86_64-linux-gnu/quillon/libtessaro.so"},
    {"--rounds", U::ReplayOnly, false,
     "With --baseline: each build runs N times (1 to 100), alternating, and the medians of "
     "the times are compared.",
     "Compare the times over five rounds:",
     "quillon --replay run.jsonl --component new.so --baseline old.so --rounds 5"},
    {"--slower", U::ReplayOnly, false,
     "With --baseline: the ratio (1 or more) above which a step of NEW counts as slower.",
     "Call a step slower only at twice the time:",
     "quillon --replay run.jsonl --component new.so --baseline old.so --slower 2"},
    {"--reset", U::ReplayOnly, false,
     "With --baseline: the shell command runs before each run, to bring real devices back to "
     "their start (for example, restoring a test folder on the phone). It sees QUILLON_BUILD "
     "(OLD or NEW), QUILLON_ROUND and QUILLON_COMPONENT; a command that fails ends the "
     "comparison.",
     "Restore the phone's test folder before each run:",
     "quillon --replay run.jsonl --component new.so --baseline old.so --reset ./restore.sh"},
    {"--update", U::ReplayOnly, false,
     "Once the replay has run, the session is written again into FILE with what this run "
     "showed: the actions and answers kept, the expectations replaced, the values that differ "
     "by nature still \"*\". Review it with diff and keep it when a build changed something on "
     "purpose.",
     "Take a new recording after an intended change:",
     "quillon --replay run.jsonl --update run-new.jsonl"},
    {"--step-report", U::ReplayOnly, false,
     "Each step's outcome, time and what the window showed, as JSON Lines, each step as soon "
     "as it has ended; a comparison reads its runs this way.",
     "Keep each step's outcome for a script:",
     "quillon --replay run.jsonl --step-report steps.jsonl"},
    {"--trace", U::Any, false,
     "Each call the program makes on the component, in order: its arguments, its result "
     "with its name, what came back and how long it took; a wait is one line with its "
     "phases, progress, result and speed, and a failing one carries the component's own "
     "reason. Each line is written as it comes, so a crash leaves everything before it. "
     "With --record, --replay and a plain start alike; - writes to standard error. A FIFO "
     "must have its reader already: one that nobody reads is refused at once.",
     "Keep a trace of a session in the window:", "quillon --trace calls.txt"},
};
}  // namespace

// The table is static, so the span and the pointers that EntryFor takes from it stay good for the
// whole run. OptionsWithoutManual, given this span and QuillonOptions(), names the options that
// still lack an entry or an example; an entry whose name matches no option is never looked up and
// simply does not show in the page.
std::span<const ManualEntry> QuillonManual() {
    return kManual;
}
}  // namespace cmdline

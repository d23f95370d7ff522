// What the manual page says of each option beyond its --help line, with an
// example each. An option added to the table in Options.cpp needs its entry
// here: the manual page's test fails without one.
#include "app/ManualPage.h"

namespace cmdline {
namespace {
using U = ManualUse;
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
};
}  // namespace

std::span<const ManualEntry> QuillonManual() {
    return kManual;
}
}  // namespace cmdline

#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sessions/Session.h"
#include "sessions/Variables.h"

namespace sessions {
// Everything a comparison of two builds of the component needs, taken from
// the command line and the session.
struct ComparisonRequest {
    std::string program;      // this program, to run each replay as a child
    std::string sessionPath;  // as given
    const Session* session = nullptr;
    Variables variables;  // as the replay would have them
    std::vector<std::pair<std::string, std::string>> sets;
    std::string component;                  // NEW
    std::string baseline;                   // OLD
    std::optional<std::string> deviceList;  // the simulated devices, if any
    int rounds = 1;
    double slower = 1.5;
    std::string reset;  // a shell command run before each run
    std::string junit;
};

// Replays the session against OLD and NEW, alternating, each run a replay of
// its own (a child process with its own build loaded) on fresh copies of the
// devices; sets the runs side by side, prints the table and writes the
// report. The exit code: 0 when every step is alike and none slowed down, 1
// when any did not, 2 when the runs could not be made.
int CompareBuilds(const ComparisonRequest& request, std::ostream& out, std::ostream& err);
}  // namespace sessions

#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "sessions/Outcome.h"
#include "sessions/Session.h"

namespace sessions {
// The session written again with what a replay of it showed, for when a build
// changed something on purpose: each step keeps its action, its answers and
// its limits; its boxes and file dialogs are the ones that came, and its
// expectation is what the window showed (the fields it named, or all when it
// named none; "*" where values differ by nature). A step that did not end or
// did not run keeps what it had, and a note says so.
struct Update {
    Session session;
    std::vector<std::string> notes;
    size_t kept = 0;  // steps written as they were
};
Update UpdatedSession(const Session& session, const RunOutcome& run);

// Writes a session, header first, replacing `path` only once it is whole;
// the reason when it cannot.
std::string WriteSession(const std::string& path, const Session& session);

// Why `target` cannot take the new session of `session`, before anything
// runs (empty `target`: nothing to check).
std::string CheckUpdateTarget(const std::string& target, const std::string& session);
// Writes the updated session after a replay and says what it kept; the exit
// code: 0 written, 1 written with steps kept as they were, 2 not written.
int WriteUpdate(const std::string& target, const Session& session, const RunOutcome& run,
                std::ostream& out, std::ostream& err);
}  // namespace sessions

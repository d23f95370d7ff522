/*
 * Writes a new session file from a replayed session and what the run showed. UpdatedSession merges
 * the two in memory, WriteSession puts the result on disk through a partial file, and WriteUpdate
 * joins them and reports to the user. CheckUpdateTarget is not called by WriteUpdate, which
 * replaces an existing target, so a caller has to run it beforehand.
 */
#include "sessions/SessionUpdate.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

namespace sessions {
namespace fs = std::filesystem;

Update UpdatedSession(const Session& session, const RunOutcome& run) {
    // Works on a copy, so the session that was replayed stays as it was loaded.
    Update update{session, {}, 0};
    Session& updated = update.session;
    std::vector<std::string>& notes = update.notes;
    for (size_t i = 0; i < updated.steps.size(); ++i) {
        Step& step = updated.steps[i];
        const std::string name = "step " + std::to_string(step.number);
        // Outcomes are matched to steps by position, and a run that stopped early has fewer of
        // them.
        if (i >= run.steps.size()) {
            notes.push_back(name + " did not run: it is written as it was");
            ++update.kept;
            continue;
        }
        const StepOutcome& outcome = run.steps[i];
        if (!outcome.seen.is_object()) {
            notes.push_back(name + " did not end: it is written as it was");
            ++update.kept;
            continue;
        }
        step.dialogs = outcome.dialogs;
        // A step that expected nothing takes everything seen. Otherwise its choice of keys is
        // kept: expecting "a" and "b" when "a" and "c" are seen gives the new "a", a note about
        // "b", and no "c".
        if (step.expect.empty()) {
            step.expect = outcome.seen;
            continue;
        }
        Json expect = Json::object();
        for (const auto& [key, value] : step.expect.items()) {
            if (outcome.seen.contains(key))
                expect[key] = outcome.seen[key];
            else
                notes.push_back(name + ": \"" + key + "\" is no longer shown: it is left out");
        }
        step.expect = std::move(expect);
    }
    return update;
}

std::string WriteSession(const std::string& path, const Session& session) {
    const fs::path target(path);
    // For out/a.txt this is out/.a.txt.part. Being in the same folder, it can be renamed over the
    // target in one step, so a failed write leaves an earlier target whole.
    const fs::path partial = target.parent_path() / ("." + target.filename().string() + ".part");
    {
        std::ofstream out(partial, std::ios::trunc);
        if (!out) return "cannot write " + partial.string();
        Json header = SessionHeader(session.devices);
        if (session.limitSeconds != kDefaultLimitSeconds)
            header["limit_seconds"] = session.limitSeconds;
        out << header.dump() << '\n';
        for (const Step& step : session.steps) out << LineText(StepLine(step)) << '\n';
        // Forces buffered text out, so that a full disk shows in the test below and not after the
        // rename.
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(partial, ec);
            return "cannot write " + path;
        }
    }
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        return "cannot write " + path + ": " + ec.message();
    }
    return {};
}
std::string CheckUpdateTarget(const std::string& target, const std::string& session) {
    // An empty target means that no update was asked for.
    if (target.empty()) return {};
    std::error_code ec;
    const fs::path path = fs::absolute(target, ec);
    // Compares the files themselves, so another spelling of the path or a link to the session is
    // caught too. A target that does not exist yet gives false and passes.
    if (fs::equivalent(path, session, ec))
        return "--update " + target + " would replace the session it replays; name a new file";
    if (!fs::is_directory(path.parent_path(), ec))
        return "--update: the folder " + path.parent_path().string() + " is not there";
    if (fs::exists(path, ec) && !fs::is_regular_file(path, ec))
        return "--update: " + target + " is not a file";
    return {};
}

// Returns 2 when nothing could be written, 1 when some step was kept as it was, and 0 when each
// step was updated.
int WriteUpdate(const std::string& target, const Session& session, const RunOutcome& run,
                std::ostream& out, std::ostream& err) {
    const Update update = UpdatedSession(session, run);
    if (auto why = WriteSession(target, update.session); !why.empty()) {
        err << "quillon: " << why << "\n";
        return 2;
    }
    out << "The session as this run saw it is in " << target << "\n";
    for (const std::string& note : update.notes) out << "  " << note << "\n";
    // ${SESSION} names the folder of the file that uses it.
    std::ifstream in(target);
    // The extra parentheses keep this from being read as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    if (text.find("${SESSION}") != std::string::npos &&
        fs::absolute(target, ec).parent_path() != fs::absolute(session.path, ec).parent_path())
        out << "  it lies in another folder than " << session.path
            << ": its ${SESSION} names that folder\n";
    return update.kept > 0 ? 1 : 0;
}
}  // namespace sessions

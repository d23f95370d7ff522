// The inputs that once crashed the reader, read again: each is refused with
// its line and reason, and none is left out of the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "res/Resources.h"
#include "sessions/Session.h"
#include "tests/sessions/CorpusCases.h"

namespace {
namespace fs = std::filesystem;

TEST(SessionCorpus, EveryInputIsRefusedWithItsLineAndReason) {
    sessions::Variables variables;
    variables.Set("SESSION", QUILLON_SESSION_CORPUS);
    variables.Set("LONG", corpus::LongFolder());
    for (const corpus::Case& c : corpus::Cases()) {
        std::string problem;
        const auto path = fs::path(QUILLON_SESSION_CORPUS) / c.file;
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_FALSE(sessions::LoadSession(path.string(), variables, kMainTemplate, problem))
            << c.file;
        EXPECT_TRUE(problem.starts_with(c.reason)) << c.file << ": " << problem;
    }
}

TEST(SessionCorpus, EveryFileOfTheCorpusHasItsReason) {
    std::set<std::string> listed;
    for (const corpus::Case& c : corpus::Cases()) listed.insert(c.file);
    for (const auto& entry : fs::directory_iterator(QUILLON_SESSION_CORPUS))
        EXPECT_TRUE(listed.count(entry.path().filename().string()))
            << entry.path().filename() << " is in the corpus without a reason in CorpusCases.h";
}
}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/win/Files.h"
#include "platform/win/LastError.h"
#include "platform/win/ReplacementFile.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
bool Put(win::ReplacementFile& file, const std::string& text) {
    DWORD written = 0;
    return WriteFile(file.handle(), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) &&
           written == text.size();
}
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplacementFile, TakesThePlaceOnlyWhenCommitted) {
    TempDir dir;
    const fs::path target = dir.path() / "file.bin";
    Write(target, "old");
    {
        win::ReplacementFile file(target.string());
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(Put(file, "new bytes"));
        EXPECT_EQ(Read(target), "old");
        ASSERT_EQ(Entries(dir.path()).size(), 2u);
    }
    EXPECT_EQ(Read(target), "old") << "not committed: discarded";
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"file.bin"});

    win::ReplacementFile file(target.string());
    ASSERT_TRUE(Put(file, "new bytes"));
    EXPECT_EQ(file.Commit(), win::ReplacementFile::Outcome::Placed);
    EXPECT_EQ(Read(target), "new bytes");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"file.bin"});
}

TEST(ReplacementFile, ALinkIsWrittenThroughAndStaysALink) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    Write(dir.path() / "real" / "file.bin", "old");
    fs::create_symlink(dir.path() / "real" / "file.bin", dir.path() / "link.bin");
    win::ReplacementFile file((dir.path() / "link.bin").string());
    ASSERT_TRUE(Put(file, "new"));
    ASSERT_EQ(file.Commit(), win::ReplacementFile::Outcome::Placed);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.bin"));
    EXPECT_EQ(Read(dir.path() / "real" / "file.bin"), "new");
    EXPECT_EQ(Entries(dir.path() / "real"), std::vector<std::string>{"file.bin"});
}

TEST(ReplacementFile, WhatCannotBeReplacedIsRefusedUpFront) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    EXPECT_FALSE(win::ReplacementFile((dir.path() / "folder").string()).valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(win::ReplacementFile((dir.path() / "missing" / "file").string()).valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    if (::geteuid() != 0) {  // root may write any file
        Write(dir.path() / "read-only", "kept");
        fs::permissions(dir.path() / "read-only", fs::perms::owner_read);
        EXPECT_FALSE(win::ReplacementFile((dir.path() / "read-only").string()).valid());
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(Read(dir.path() / "read-only"), "kept");
    }
    EXPECT_EQ(Entries(dir.path()).size(), ::geteuid() != 0 ? 2u : 1u) << "no temporary made";
}

TEST(ReplacementFile, ADeviceIsWrittenDirectlyAndNeverReplaced) {
    win::ReplacementFile file("/dev/null");
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(Put(file, "discarded"));
    EXPECT_EQ(file.Commit(), win::ReplacementFile::Outcome::Placed);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ReplacementFile, AFifoNobodyReadsIsRefusedWithoutWaiting) {
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(win::ReplacementFile(fifo.string()).valid());
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(ReplacementFile, APlaceTakenMeanwhileFailsAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path target = dir.path() / "file.bin";
    win::ReplacementFile file(target.string());
    ASSERT_TRUE(Put(file, "new"));
    fs::create_directory(target);
    fs::create_directory(target / "inside");
    EXPECT_EQ(file.Commit(), win::ReplacementFile::Outcome::PlaceFailed);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"file.bin"});
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST(ReplacementFile, AbandonedTemporariesGoAndLockedOnesStay) {
    TempDir dir;
    const win::ReplacementFile running((dir.path() / "a").string());
    ASSERT_TRUE(running.valid());
    Write(dir.path() / ".quillon-zzzzzzzzzzzz.part", "left by a killed writer");
    EXPECT_EQ(win::ReplacementFile::RemoveAbandoned(dir.path().string()), 1);
    ASSERT_EQ(Entries(dir.path()).size(), 1u) << "the running writer's temporary";
    EXPECT_TRUE(win::ReplacementFile::IsTemporaryName(Entries(dir.path())[0]));
    EXPECT_EQ(win::ReplacementFile::RemoveAbandoned(dir.path().string()), 0);
    EXPECT_EQ(win::ReplacementFile::RemoveAbandoned((dir.path() / "missing").string()), 0);
}
}  // namespace

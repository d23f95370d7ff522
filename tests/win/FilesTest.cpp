/*
 * Exercises the Win32-style file calls against real files in a temporary folder: a full write and
 * read cycle, the error codes left by failed opens, and a write that runs out of room. Handles are
 * held in UniqueHandle so that they close at scope end, and paths go through win::Widen because
 * the calls take UTF-16.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/win/Files.h"
#include "platform/win/LastError.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"

namespace {
TEST(LocalFiles, WriteReadSizeAndDelete) {
    TempDir dir;
    const std::u16string path = win::Widen((dir.path() / "blöck.bin").string());
    {
        // The block closes the writing handle before the file is opened again for reading below.
        win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file.valid());
        const std::string data(405, 'x');
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), data.data(), 405, &written, nullptr));
        EXPECT_EQ(written, 405u);
    }
    EXPECT_TRUE(PathFileExistsW(path.c_str()));
    win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.valid());
    // Starts at a nonzero value so that the check for 0 proves the call wrote the high half.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file.get(), &high), 405u);
    EXPECT_EQ(high, 0u);
    char buffer[512];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 405u);
    ASSERT_TRUE(ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u) << "end of file reads zero bytes and succeeds";
    // Closed before the delete, since Windows refuses to delete a file that is open without delete
    // sharing.
    file.reset();
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(PathFileExistsW(path.c_str()));
}

TEST(LocalFiles, FailuresSetTheWindowsError) {
    TempDir dir;
    const std::u16string missing = win::Widen((dir.path() / "missing").string());
    EXPECT_EQ(CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(missing.c_str()));

    const std::u16string folder = win::Widen(dir.path().string());
    EXPECT_EQ(CreateFileW(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << "a folder is not a file";

    const std::u16string existing = win::Widen((dir.path() / "f").string());
    // Stays open during the second CREATE_NEW, which has to fail because the name is taken.
    win::UniqueHandle made(
        CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(made.valid());
    EXPECT_EQ(CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST(LocalFiles, AFullDiskIsReportedNotSwallowed) {
    TempDir dir;
    const std::u16string path = win::Widen((dir.path() / "big").string());
    win::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.valid());
    // Run the write in a child whose file size limit stands for a full disk.
    const pid_t child = fork();
    // The limit and the signal setting apply to the child process alone, so the remaining tests
    // run without them.
    if (child == 0) {
        // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write
        // fails with an error that WriteFile can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string data(4096, 'x');
        DWORD written = 0;
        const BOOL ok = WriteFile(file.get(), data.data(), 4096, &written, nullptr);
        // Of 4096 bytes, 100 fit, so the call must fail and still report 100 written. _exit skips
        // destructors and exit handlers, which keeps the child from running TempDir's cleanup or
        // the test framework's.
        _exit(!ok && GetLastError() == ERROR_DISK_FULL && written == 100 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal fails here as well, because WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
}  // namespace

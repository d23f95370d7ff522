// The component's surroundings, read from the process's variables in one
// place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tessaro/Environment.h"
#include "tests/support/IsolatedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {
using tessaro::Environment;

// Checks how Environment::FromProcess turns the process's variables into fields: set values land,
// empty or unset ones give defaults, and a malformed search time is dropped. These tests change
// variables through IsolatedEnvironment, which puts the old values back when it goes out of scope,
// so it must be alive when FromProcess is called. The last two tests cover the state folder's
// permissions and that putting back itself.
TEST(Environment, EachVariableLandsInItsField) {
    TempDir dir;
    IsolatedEnvironment env(dir.path(), dir.path() / "devices.json");
    env.Set("TESSARO_SYSFS", "/fixture/sys");
    env.Set("XDG_RUNTIME_DIR", "/run/user/4242");
    env.Set("TESSARO_BLUETOOTH_SEARCH_MS", "250");
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/system");
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/session");
    const Environment read = Environment::FromProcess();
    EXPECT_EQ(read.deviceList, dir.path() / "devices.json");
    EXPECT_EQ(read.stateBase, dir.path() / "state");
    EXPECT_EQ(read.mountTable, dir.path() / "mountinfo");
    EXPECT_EQ(read.sysfs, "/fixture/sys");
    EXPECT_EQ(read.stagingRoot, "/run/user/4242");
    EXPECT_EQ(read.bluetoothSearchMs, 250);
    EXPECT_EQ(read.systemBus, "unix:path=/system");
    EXPECT_EQ(read.sessionBus, "unix:path=/session");
    EXPECT_EQ(read.mtpLibrary, nullptr);
}

TEST(Environment, UnsetOrEmptyVariablesLeaveTheDefaults) {
    TempDir dir;
    IsolatedEnvironment env(dir.path());
    // An empty value must count as unset. IsolatedEnvironment points some of these into the test
    // folder, so they are blanked here to bring the built-in defaults out.
    for (const char* name : {"TESSARO_MOUNTINFO", "TESSARO_SYSFS", "XDG_STATE_HOME",
                             "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
        env.Set(name, "");
    env.Unset("TESSARO_BLUETOOTH_SEARCH_MS");
    env.Unset("XDG_RUNTIME_DIR");
    // TMPDIR and HOME are second choices: staging falls back to the first once XDG_RUNTIME_DIR is
    // gone, and the state base to .local/state under the second.
    env.Set("TMPDIR", (dir.path() / "tmp").string());
    env.Set("HOME", (dir.path() / "home").string());
    const Environment read = Environment::FromProcess();
    EXPECT_TRUE(read.deviceList.empty());
    EXPECT_EQ(read.stateBase, dir.path() / "home" / ".local" / "state");
    EXPECT_EQ(read.mountTable, "/proc/self/mountinfo");
    EXPECT_EQ(read.sysfs, "/sys");
    EXPECT_EQ(read.stagingRoot, dir.path() / "tmp");
    EXPECT_EQ(read.bluetoothSearchMs, std::nullopt);
    EXPECT_TRUE(read.systemBus.empty());
    EXPECT_TRUE(read.sessionBus.empty());
}

TEST(Environment, ASearchTimeThatIsNoCountOfMillisecondsIsIgnored) {
    TempDir dir;
    IsolatedEnvironment env(dir.path());
    // "12ms" and " 5" are what a lenient number parser would take as 12 and 5, and 99999999999
    // does not fit in 32 bits.
    for (const char* text : {"-1", "abc", "12ms", " 5", "99999999999"}) {
        env.Set("TESSARO_BLUETOOTH_SEARCH_MS", text);
        EXPECT_EQ(Environment::FromProcess().bluetoothSearchMs, std::nullopt) << text;
    }
    // Zero is a valid time and must stay distinct from no value at all.
    env.Set("TESSARO_BLUETOOTH_SEARCH_MS", "0");
    EXPECT_EQ(Environment::FromProcess().bluetoothSearchMs, 0);
}

TEST(Environment, TheStateFolderIsMadePrivateToTheUser) {
    TempDir dir;
    Environment env;
    env.stateBase = dir.path() / "state";
    // Nothing has made the folder yet, so StateFolder has to create it, its missing parent
    // included, for the stat below to succeed.
    const auto folder = env.StateFolder();
    EXPECT_EQ(folder, dir.path() / "state" / "tessaro");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(IsolatedEnvironment, PutsBackWhatWasThere) {
    TempDir dir;
    ::setenv("QUILLON_TEST_KEPT", "before", 1);
    ::unsetenv("QUILLON_TEST_NEW");
    {
        IsolatedEnvironment env(dir.path());
        env.Set("QUILLON_TEST_KEPT", "during");
        // Set twice on purpose: the value put back must be the one from before the first call, not
        // "during".
        env.Set("QUILLON_TEST_KEPT", "again");
        env.Set("QUILLON_TEST_NEW", "during");
    }
    EXPECT_STREQ(std::getenv("QUILLON_TEST_KEPT"), "before");
    // A variable that did not exist must be removed again; left empty, getenv would answer "" and
    // not null.
    EXPECT_EQ(std::getenv("QUILLON_TEST_NEW"), nullptr);
    ::unsetenv("QUILLON_TEST_KEPT");
}
}  // namespace

// --component: the chosen build serves this process alone, and nothing of
// the choice is written anywhere, so a signal or a crash leaves nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "component/MobileDevice.h"
#include "platform/com/Registration.h"
#include "sessions/ComponentChoice.h"
#include "tests/support/FakeMobileDevice.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;

// Points TMPDIR at an empty folder for one test.
class ScopedTmpDir {
  public:
    // An unset TMPDIR leaves old_ empty, which the destructor takes as the sign to unset it again.
    ScopedTmpDir() {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    // This body runs before dir_ is destroyed, so TMPDIR has stopped naming the folder by the time
    // the folder goes.
    ~ScopedTmpDir() {
        if (old_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", old_.c_str(), 1);
    }
    bool Empty() const { return fs::is_empty(dir_.path()); }

  private:
    TempDir dir_;
    std::string old_;
};

TEST(ComponentChoice, TheChosenBuildServesThisProcessAndLeavesNothingOnDisk) {
    ScopedRegistry registry;
    // The test never creates this file; registering the path is enough to stand for the tester's
    // own build.
    const fs::path own = registry.path() / "own.so";
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, own), S_OK);
    const ScopedTmpDir tmp;
    // Counts files and folders at every depth, with a fresh iterator for each call. An added or
    // removed entry shows up; a changed content would not.
    const auto entries = [&] {
        const fs::recursive_directory_iterator all(registry.path());
        return std::distance(fs::begin(all), fs::end(all));
    };
    const auto entriesBefore = entries();
    {
        // The choice lasts as long as this object. The block ends it, so that the lookup after the
        // block can find own.so again.
        sessions::ComponentChoice choice;
        ASSERT_EQ(choice.Use(fake::LibraryPath()), "");
        EXPECT_EQ(com::FindInprocServer(CLSID_MobileDevice), fs::path(fake::LibraryPath()));
        CoInitialize(nullptr);
        {
            // The inner block releases the device before CoUninitialize, as no interface may be
            // used once COM is shut down.
            IMobileDevicePtr device;
            EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), S_OK);
            EXPECT_TRUE(device);
        }
        CoUninitialize();
        EXPECT_TRUE(tmp.Empty()) << "nothing written where a crash would leave it";
        EXPECT_EQ(entries(), entriesBefore) << "the tester's registration untouched";
    }
    EXPECT_EQ(com::FindInprocServer(CLSID_MobileDevice), own) << "theirs again once done";
    EXPECT_TRUE(tmp.Empty());
}

TEST(ComponentChoice, AMissingBuildIsRefusedAndRegistersNothing) {
    ScopedRegistry registry;
    sessions::ComponentChoice choice;
    // Use answers with the reason for a refusal, and with an empty string on success.
    EXPECT_NE(choice.Use("/nonexistent/libtessaro.so"), "");
    EXPECT_FALSE(com::FindInprocServer(CLSID_MobileDevice));
}
}  // namespace

/*
 * Checks that GetVersionExA reports whichever version win::SetPresentedVersion has chosen. The
 * caller's size field selects the basic or the extended record.
 */
#include <gtest/gtest.h>

#include "platform/win/Version.h"

namespace {
class VersionTest : public ::testing::Test {
  protected:
    // The presented version outlives a test, so the default is put back even after a failed
    // assertion.
    void TearDown() override { win::SetPresentedVersion(win::DefaultPresentedVersion()); }
};

TEST_F(VersionTest, ExtendedRecordCarriesTheServicePack) {
    win::SetPresentedVersion(win::PresentedVersion{5, 1, 2600, 2, 0, true});
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.wServicePackMajor, 2);
    EXPECT_STREQ(info.szCSDVersion, "Service Pack 2");
}

TEST_F(VersionTest, BasicOnlyRefusesTheExtendedRecord) {
    // The final false turns off the extended record, while the basic one still succeeds.
    win::SetPresentedVersion(win::PresentedVersion{5, 2, 3790, 1, 0, false});
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_FALSE(GetVersionExA(&info));
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    ASSERT_TRUE(GetVersionExA(&basic));
    EXPECT_EQ(basic.dwMinorVersion, 2u);
}

TEST_F(VersionTest, UnreadableAndWrongSizesFail) {
    OSVERSIONINFOA basic{};
    // 100 matches neither record size. Further down the size is right, so only the empty version
    // can cause the failure.
    basic.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&basic));
    win::SetPresentedVersion(std::nullopt);
    basic.dwOSVersionInfoSize = sizeof basic;
    EXPECT_FALSE(GetVersionExA(&basic));
}
}  // namespace

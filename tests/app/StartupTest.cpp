#include "tests/support/DialogFixture.h"

namespace {
using StartupTest = DialogFixture;

// The full sequence for level 193. The comparison is by order, and the erase below relies on
// NeedWireless standing at index 1.
const std::vector<std::string> kAllOptions = {
    "Run",
    "SetOption(NeedWireless, VT_BOOL 1)",
    "SetOption(NeedMTP, VT_BOOL 1)",
    "SetOption(NeedActiveSync, VT_BOOL 1)",
    "SetOption(NeediDevice, VT_BOOL 1)",
    "SetOption(NeedImageFile3, VT_BOOL 1)",
};

TEST_F(StartupTest, OptionsFollowTheWindowsVersion) {
    struct Case {
        std::optional<win::PresentedVersion> version;
        LONG level;
    };
    using V = win::PresentedVersion;
    // The fourth number is the service pack. Version 5.1 reaches 193 from pack 2 and 5.2 from pack
    // 1, while 5.0 stays at 192 even with pack 4 and 6.0 needs none.
    const Case cases[] = {
        {V{5, 1, 2600, 1, 0, true}, 192},
        {V{5, 1, 2600, 2, 0, true}, 193},
        {V{5, 2, 3790, 0, 0, true}, 192},
        {V{5, 2, 3790, 1, 0, true}, 193},
        {V{6, 0, 6000, 0, 0, true}, 193},
        {V{6, 0, 6000, 3, 0, true}, 193},
        {V{5, 0, 2195, 0, 0, true}, 192},
        {V{5, 0, 2195, 4, 0, true}, 192},
        {V{4, 0, 1381, 6, 0, true}, 192},
        {V{10, 0, 19045, 0, 0, true}, 193},
        // Only the basic record readable: no service pack, so every 5.x is 192.
        {V{5, 1, 2600, 3, 0, false}, 192},
        {V{5, 2, 3790, 2, 0, false}, 192},
        {std::nullopt, 160},
    };
    for (const Case& c : cases) {
        fake::Reset();
        win::SetPresentedVersion(c.version);
        CQuillonDlg& d = Open();
        EXPECT_EQ(d.m_nOsLevel, c.level) << "case level " << c.level;
        std::vector<std::string> expected = kAllOptions;
        // Levels 192 and 160 both lose just NeedWireless, which leaves Run and four options.
        if (c.level != 193) expected.erase(expected.begin() + 1);
        EXPECT_EQ(script().Calls(), expected) << "level " << c.level;
        dlg.reset();
    }
}

TEST_F(StartupTest, NotRegisteredOpensTheWindowWithoutAComponent) {
    // The application named as the program names itself, from its path.
    app.SetAppNameFromPath("/opt/quillon/bin/Quillon");
    Unregister();
    backend.ExpectBox("Tessaro.dll not registered!");
    CQuillonDlg& d = Open();
    EXPECT_EQ(d.m_spDevice.get(), nullptr);
    EXPECT_EQ(d.m_nOsLevel, 193);
    ASSERT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(backend.Boxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(backend.Boxes()[0].caption, "Quillon");

    // A command on the absent component reports the error and keeps the window.
    backend.ExpectBox("Error: Invalid pointer");
    // Sets up a pending operation by hand, so that the enabled Cancel button reaches for the
    // component that is not there.
    d.m_nPendingOp = 1;
    d.m_btnCancel.EnableWindow(TRUE);
    EXPECT_TRUE(Click(IDC_CANCEL_OP));
    EXPECT_FALSE(d.IsEnded());
}

// S_FALSE would pass a SUCCEEDED test, so this holds startup to accepting S_OK alone.
TEST_F(StartupTest, ASuccessCodeOtherThanOkIsTreatedAsFailure) {
    script().queryResult = S_FALSE;
    backend.ExpectBox("Tessaro.dll not registered!");
    CQuillonDlg& d = Open();
    EXPECT_NE(d.m_spDevice.get(), nullptr) << "the interface obtained stays";
    EXPECT_EQ(script().Calls(), std::vector<std::string>{"Run"}) << "no option is set";
    EXPECT_EQ(d.m_nOsLevel, 193);
}

TEST_F(StartupTest, AFactoryThatGivesNoObjectIsNotRegistered) {
    for (bool* broken : {&script().createGivesNothing, &script().queryGivesNothing}) {
        fake::Reset();
        *broken = true;
        backend.ExpectBox("Tessaro.dll not registered!");
        CQuillonDlg& d = Open();
        EXPECT_EQ(d.m_spDevice.get(), nullptr);
        EXPECT_FALSE(d.IsEnded()) << "the window stays";
        dlg.reset();
    }
}

// Unlike the S_FALSE case, no interface is kept when Run itself fails.
TEST_F(StartupTest, AComponentThatCannotRunIsNotRegistered) {
    script().runResult = E_FAIL;
    backend.ExpectBox("Tessaro.dll not registered!");
    CQuillonDlg& d = Open();
    EXPECT_EQ(d.m_spDevice.get(), nullptr);
}
}  // namespace

#include <gtest/gtest.h>

#include "app/QuillonApp.h"
#include "app/QuillonDlg.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "tests/support/TempDir.h"

namespace {
// The Help command is the application's: asked for in the main window (F1),
// it travels past the dialog, which has no entry for it, to the application's
// command table.
TEST(HelpCommand, ReachesTheApplicationsHelpFromTheMainWindow) {
    ui::SetResources(&QuillonResources());
    ScopedRegistry registry;  // nothing registered: the window runs without a component
    HeadlessBackend backend;
    backend.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
    CQuillonApp app;
    app.SetAppNameFromPath("/opt/quillon/bin/Quillon");
    CQuillonDlg dlg;
    app.m_pMainWnd = &dlg;
    backend.ExpectBox("Tessaro.dll not registered!");
    backend.Open(dlg);

    backend.ExpectBox("No help is installed for Quillon.");
    backend.Key(dlg, ui::Key::Help);
    backend.ExpectBox("No help is installed for Quillon.");
    dlg.SendMessage(WM_COMMAND, ID_HELP);
    EXPECT_TRUE(backend.ScriptDone());
    EXPECT_FALSE(dlg.IsEnded());
    ASSERT_EQ(backend.Boxes().size(), 3u);
    EXPECT_EQ(backend.Boxes()[1].type, MB_OK | MB_ICONINFORMATION);

    EXPECT_FALSE(app.OnCmdMsg(IDC_DETECT)) << "the application's table holds Help alone";
}
}  // namespace

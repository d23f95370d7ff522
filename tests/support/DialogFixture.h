#pragma once
// Runs the real main dialog on the headless backend against the scripted fake
// component, registered in a temporary registration.
#include <gtest/gtest.h>

#include <memory>

#include "app/QuillonDlg.h"
#include "platform/com/Registration.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "platform/win/Version.h"
#include "res/Resources.h"
#include "tests/support/FakeMobileDevice.h"
#include "tests/support/TempDir.h"

class DialogFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetResources(&QuillonResources());
        backend.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
        fake::Reset();
        win::SetPresentedVersion(win::DefaultPresentedVersion());
        ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
    }

    void TearDown() override {
        app.m_pMainWnd = nullptr;
        dlg.reset();
        EXPECT_TRUE(backend.ScriptDone()) << "a scripted box or file dialog never showed";
        EXPECT_EQ(script().liveObjects, 0) << "the component was not released";
        win::SetPresentedVersion(win::DefaultPresentedVersion());
    }

    // Opens the dialog: its initialisation creates and configures the fake.
    CQuillonDlg& Open() {
        dlg = std::make_unique<CQuillonDlg>();
        app.m_pMainWnd = dlg.get();  // as the application makes it its main window
        backend.Open(*dlg);
        return *dlg;
    }

    void Unregister() { com::UnregisterInprocServer(CLSID_MobileDevice); }
    fake::Script& script() { return fake::TheScript(); }
    bool Click(int id) { return backend.Click(*dlg, id); }
    // Posts a click, to be dispatched by the next PumpMessages (inside a wait).
    void PostClick(int id) {
        backend.Post([this, id] { backend.Click(*dlg, id); });
    }

    // What the end of a tracked wait asks while the window shows the device list.
    static inline const std::vector<std::string> kRecheck = {"GetCurrentDevice", "IsConnected",
                                                             "GetCurrentDevice"};
    static std::vector<std::string> Then(std::vector<std::string> calls,
                                         const std::vector<std::string>& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    }
    // The fake's device stops being connected when Disconnect is called.
    void DisconnectEndsTheConnection() {
        script().onCall = [](const std::string& call) {
            if (call == "Disconnect") fake::TheScript().answers.connected = 0;
        };
    }

    ScopedRegistry registry;
    HeadlessBackend backend;
    CWinApp app;
    std::unique_ptr<CQuillonDlg> dlg;
};

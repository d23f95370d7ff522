#include <gtest/gtest.h>

#include "platform/com/ComError.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/ui/TestDialog.h"

namespace {
class DialogKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetResources(&kTestResources);
        backend.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
        backend.Open(dialog);
    }
    void InsidePump(std::function<void()> input) {
        backend.Post(std::move(input));
        PumpMessages(&dialog);
    }
    UseTestResources resources;
    HeadlessBackend backend;
    TestDialog dialog;
};

TEST_F(DialogKeysTest, OutsideAWaitEscCancelsAndEnterIsOk) {
    backend.Key(dialog, ui::Key::Escape);
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.Result(), IDCANCEL);

    TestDialog second;
    backend.Open(second);
    backend.Focus(second, kList);
    backend.Key(second, ui::Key::Enter);
    EXPECT_EQ(second.Result(), IDOK) << "Enter on a list is the OK command";
    EXPECT_EQ(second.events, (std::vector<std::string>{"command 1"}));
}

TEST_F(DialogKeysTest, EnterOnAFocusedButtonClicksIt) {
    backend.Focus(dialog, kButton);
    backend.Key(dialog, ui::Key::Enter);
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"command 10"}));
}

TEST_F(DialogKeysTest, InsideAWaitKeysReachTheFocusedControl) {
    backend.Focus(dialog, kList);
    InsidePump([&] {
        backend.Key(dialog, ui::Key::Enter);
        backend.Key(dialog, ui::Key::Escape);
    });
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"return 11"}));

    backend.Focus(dialog, kButton);
    InsidePump([&] { backend.Key(dialog, ui::Key::Enter); });
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_EQ(dialog.events.size(), 1u) << "a button does not click on Enter inside a wait";
}

TEST(MessageBoxRule, OkBoxesWarnAndYesNoBoxesAsk) {
    EXPECT_EQ(ApplyMessageBoxIconRule(MB_OK), MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(ApplyMessageBoxIconRule(MB_OKCANCEL), MB_OKCANCEL | MB_ICONEXCLAMATION);
    EXPECT_EQ(ApplyMessageBoxIconRule(MB_YESNO), MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(ApplyMessageBoxIconRule(MB_OKCANCEL | MB_ICONQUESTION),
              MB_OKCANCEL | MB_ICONQUESTION);
}

class ThrowingDialog : public TestDialog {
  protected:
    bool OnEvent(const ui::Event& e, LRESULT&) override {
        if (e.message == WM_COMMAND && e.id == kButton) throw _com_error(E_POINTER);
        return false;
    }
};

TEST(DialogDispatch, ComErrorFromAHandlerBecomesAMessageAndTheWindowStays) {
    ui::SetResources(&kTestResources);
    HeadlessBackend backend;
    backend.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
    ThrowingDialog dialog;
    backend.Open(dialog);
    backend.ExpectBox("Error: Invalid pointer");
    EXPECT_TRUE(backend.Click(dialog, kButton));
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_TRUE(backend.ScriptDone());
}
}  // namespace

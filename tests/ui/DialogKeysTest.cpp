/*
 * Drives test dialogs on the headless backend with keys, clicks and posted input, and compares the
 * events they record. Enter and Esc are dialog commands until the dialog waits in PumpMessages;
 * then they belong to the focused control. Posted input runs when messages are pumped, which is
 * how a test acts inside a wait. Other tests cover errors thrown by handlers, handlers that
 * outlive their dialog, message box icons and change notifications. Boxes have to be scripted
 * before the action that shows them.
 */
#include <gtest/gtest.h>

#include "platform/com/ComError.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/ui/TestDialog.h"

namespace {
class DialogKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetResources(&kTestResources);
        // Turns a problem the backend reports, which would otherwise go unseen, into a failure of
        // the running test.
        backend.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
        backend.Open(dialog);
    }
    // The input is queued first and then run by the pump, so to the backend the dialog is waiting
    // while the input executes. The wait is over when this returns.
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

    // The first dialog has ended and cannot show what Enter does, so a fresh one is used.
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
    // The button's own command arrives instead of OK, which is why the dialog stays open.
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"command 10"}));
}

TEST_F(DialogKeysTest, InsideAWaitKeysReachTheFocusedControl) {
    backend.Focus(dialog, kList);
    InsidePump([&] {
        backend.Key(dialog, ui::Key::Enter);
        backend.Key(dialog, ui::Key::Escape);
    });
    EXPECT_FALSE(dialog.IsEnded());
    // Enter reaches the list as a return notification. Esc goes to the list too, which reports
    // nothing for it, and the dialog does not close.
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"return 11"}));

    backend.Focus(dialog, kButton);
    InsidePump([&] { backend.Key(dialog, ui::Key::Enter); });
    EXPECT_FALSE(dialog.IsEnded());
    // The one event is still the list's from the first wait.
    EXPECT_EQ(dialog.events.size(), 1u) << "a button does not click on Enter inside a wait";
}

TEST(MessageBoxRule, OkBoxesWarnAndYesNoBoxesAsk) {
    // An icon is added by button set when the type names none: a question mark for yes/no, an
    // exclamation mark for the other two sets. An icon already given is kept, as the last case
    // shows.
    EXPECT_EQ(ApplyMessageBoxIconRule(MB_OK), MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(ApplyMessageBoxIconRule(MB_OKCANCEL), MB_OKCANCEL | MB_ICONEXCLAMATION);
    EXPECT_EQ(ApplyMessageBoxIconRule(MB_YESNO), MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(ApplyMessageBoxIconRule(MB_OKCANCEL | MB_ICONQUESTION),
              MB_OKCANCEL | MB_ICONQUESTION);
}

class ThrowingDialog : public TestDialog {
  protected:
    bool OnEvent(const ui::Event& e, LRESULT&) override {
        // The exception leaves the handler and has to be caught by the dispatch code, which shows
        // its text in a box.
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
    // The click counts as delivered although its handler threw.
    EXPECT_TRUE(backend.Click(dialog, kButton));
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_TRUE(backend.ScriptDone());
}
}  // namespace

namespace {
// Waiting belongs to one dialog and not to the whole program: the pump runs for the outer dialog,
// so Enter closes the inner one but remains a list key in the outer.
TEST_F(DialogKeysTest, ADialogOpenedInsideAnotherDialogsWaitKeepsItsDialogKeys) {
    TestDialog about;
    backend.Focus(dialog, kList);
    InsidePump([&] {
        backend.Open(about);
        backend.Focus(about, kList);
        backend.Key(about, ui::Key::Enter);
        // The waiting dialog still treats the key as its list's.
        backend.Key(dialog, ui::Key::Escape);
        backend.Key(dialog, ui::Key::Enter);
    });
    EXPECT_TRUE(about.IsEnded()) << "Enter is the OK command of a dialog that does not wait";
    EXPECT_EQ(about.Result(), IDOK);
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"return 11"}));

    TestDialog later;
    backend.Open(later);
    backend.Key(later, ui::Key::Escape);
    EXPECT_TRUE(later.IsEnded()) << "the wait is over: Esc is a dialog key again";
}

// A handler that goes on after its dialog was closed from inside its wait.
class CarriesOnDialog : public TestDialog {
  public:
    std::function<void()> handler;

  protected:
    bool OnEvent(const ui::Event& e, LRESULT& result) override {
        // Without a handler set, the button behaves as in the base class.
        if (e.message == WM_COMMAND && e.id == kButton && handler) {
            handler();
            return true;
        }
        return TestDialog::OnEvent(e, result);
    }
};

class EndedDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend.SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
        backend.Open(dialog);
        app.m_pMainWnd = &dialog;
    }
    UseTestResources resources;
    HeadlessBackend backend;
    CWinApp app{"Test"};
    CarriesOnDialog dialog;
};

TEST_F(EndedDialogTest, AHandlerOfAnEndedDialogShowsNothingMore) {
    // Collects the answers inside the handler so that they can be checked after the click has
    // returned.
    struct Seen {
        int ok, okCancel, yesNo;
        INT_PTR file;
        bool reachedTheEnd;
    } seen{};
    dialog.handler = [&] {
        // The window is closed while the handler waits.
        backend.Post([&] { dialog.EndDialog(IDCANCEL); });
        PumpMessages(&dialog);
        // From here on nothing may appear, and each call must return at once. The answers are the
        // ones that stop further work: IDCANCEL, IDNO and a cancelled file dialog; a box with OK
        // alone can only give IDOK.
        seen.ok = AfxMessageBox("Done.", MB_OK);
        seen.okCancel = AfxMessageBox("Go on?", MB_OKCANCEL);
        seen.yesNo = AfxMessageBox("Really?", MB_YESNO);
        CFileDialog save(FALSE, nullptr, "x.bin");
        seen.file = save.DoModal();
        seen.reachedTheEnd = true;
        // Even the error box that dispatch would show for this exception is suppressed once the
        // dialog has ended.
        throw _com_error(E_POINTER);
    };
    EXPECT_TRUE(backend.Click(dialog, kButton));
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_TRUE(seen.reachedTheEnd);
    EXPECT_TRUE(backend.Boxes().empty()) << "no box, no error message, no file dialog";
    EXPECT_TRUE(backend.FileDialogs().empty());
    EXPECT_EQ(seen.ok, IDOK);
    EXPECT_EQ(seen.okCancel, IDCANCEL) << "the answer of a dismissed box stops the handler";
    EXPECT_EQ(seen.yesNo, IDNO);
    EXPECT_EQ(seen.file, IDCANCEL);
}

// The counterpart with the dialog still open: the same kinds of call show their boxes, in the
// scripted order, and the box returns the scripted answer.
TEST_F(EndedDialogTest, WhileTheDialogRunsBoxesAndErrorsShow) {
    dialog.handler = [&] {
        EXPECT_EQ(AfxMessageBox("Go on?", MB_OKCANCEL), IDOK);
        throw _com_error(E_POINTER);
    };
    backend.ExpectBox("Go on?", IDOK);
    backend.ExpectBox("Error: Invalid pointer");
    EXPECT_TRUE(backend.Click(dialog, kButton));
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_TRUE(backend.ScriptDone());
}
}  // namespace

namespace {
// What a backend is told: every change, and nothing when nothing changed (a
// wait rewrites its fields at every poll).
struct CountingObserver : ui::ControlObserver {
    int calls = 0;
    void Changed(ui::Aspect, int) override { ++calls; }
};

TEST_F(DialogKeysTest, TheBackendHearsOfChangesOnly) {
    CountingObserver seen;
    dialog.edit.SetObserver(&seen);
    dialog.edit.SetWindowText("IDLE");
    dialog.edit.SetWindowText("IDLE");
    // The second write of "IDLE" finds the same text and is not reported.
    EXPECT_EQ(seen.calls, 1);
    dialog.edit.SetWindowText("COPY");
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(dialog.edit.GetWindowText(), "COPY");

    CProgressCtrl bar;
    CountingObserver barSeen;
    bar.SetObserver(&barSeen);
    // SetPos returns the previous position. The steps go from 0 to 40, stay at 40, then go to 100
    // because 400 is clamped, so two of the three calls are changes.
    EXPECT_EQ(bar.SetPos(40), 0);
    EXPECT_EQ(bar.SetPos(40), 40);
    EXPECT_EQ(bar.SetPos(400), 40) << "kept inside its range";
    EXPECT_EQ(bar.GetPos(), 100);
    EXPECT_EQ(barSeen.calls, 2);
    // The observer is a local of this test and is destroyed before the fixture's dialog, so the
    // edit must let go of it first.
    dialog.edit.SetObserver(nullptr);
}
}  // namespace

// Closing the window while a transfer waits: the handler stops quietly, asks
// nothing more of the released component, and leaves no partial local file.
#include <algorithm>
#include <filesystem>

#include "tests/transfer/TransferFixture.h"

namespace {
class CloseDuringTransferTest : public TransferFixture {};

struct CloseCase {
    int button;
    std::string operation;  // the one during whose wait the window closes
};
const CloseCase kCloseCases[] = {
    {IDC_COPY_TO, "TransferFile"}, {IDC_COPY_FROM, "TransferFile"}, {IDC_READ_FILE, "ReadBlock"},
    {IDC_READ_FILE, "OpenFile"},   {IDC_WRITE_FILE, "WriteBlock"},  {IDC_WRITE_FILE, "CloseFile"},
    {IDC_SEND, "SendFile"},
};

TEST_F(CloseDuringTransferTest, EveryTransferHandlerStopsQuietlyWhenTheWindowCloses) {
    WriteBytes(Local("source.bin"), Pattern(2000));
    for (const auto& c : kCloseCases) {
        fake::Reset();
        script().onCall = [](const std::string& call) {
            auto& answers = fake::TheScript().answers;
            if (call == "Disconnect") answers.connected = 0;
            if (call.rfind("WriteBlock", 0) == 0) answers.fileState = 2;  // one block is all
        };
        CQuillonDlg& d = OpenConnected();
        script().answers.category = 6;
        d.m_nLibraryMode = 2;  // a send would offer the repair prompt after its wait
        d.m_btnSend.EnableWindow(TRUE);
        Mark(AddItem("item.bin"));
        script().blocks.assign(4, fake::Block{Pattern(500)});
        script().operations[c.operation] = {{{16, 0, 1.0}, {16, 0, 2.0}}, 264};
        script().operations[c.operation].actions[0] = [this] {
            backend.Post([this] { dlg->SendMessage(WM_CLOSE); });
        };
        const bool toDevice =
            c.button == IDC_COPY_TO || c.button == IDC_WRITE_FILE || c.button == IDC_SEND;
        const auto target = Local("target.bin");
        backend.ExpectFileDialog(toDevice ? Local("source.bin").string() : target.string());
        backend.ExpectBox("Are you sure you want to exit?", IDOK);
        const size_t dialogsBefore = backend.FileDialogs().size();
        bool clicked = false;
        EXPECT_NO_THROW(clicked = Click(c.button)) << c.operation;
        ASSERT_TRUE(clicked);
        EXPECT_TRUE(d.IsEnded()) << c.operation;
        EXPECT_EQ(script().liveObjects, 0) << "the component was released";
        EXPECT_EQ(backend.FileDialogs().size(), dialogsBefore + 1) << "the handler ran once";
        const auto calls = script().Calls();
        const auto closing = std::find(calls.begin(), calls.end(), "Disconnect");
        ASSERT_NE(closing, calls.end()) << c.operation;
        for (auto call = closing; call != calls.end(); ++call)
            for (const char* transferCall :
                 {"CloseFile", "ReadBlock", "GetBlock", "GetFileState", "Refresh", "SetOption",
                  "RecreateDatabase", "WriteBlock", "GetMemoryCount"})
                EXPECT_NE(call->rfind(transferCall, 0), 0u)
                    << *call << " after the window closed during " << c.operation;
        EXPECT_FALSE(std::filesystem::exists(target)) << "no partial local file";
        dlg.reset();
    }
}

// A transfer that runs on until it is told to stop (a slow copy): closing the
// window cancels it, and the closing steps start only once the component has
// stopped, not when the transfer would have ended by itself.
TEST_F(CloseDuringTransferTest, ClosingCancelsTheTransferAndWaitsForTheComponentToStop) {
    WriteBytes(Local("source.bin"), Pattern(2000));
    for (const auto& c : kCloseCases) {
        fake::Reset();
        bool cancelled = false;
        bool stopped = false;
        bool stoppedBeforeTheDisconnect = false;
        int pollsAfterCancel = 0;
        script().onCall = [&](const std::string& call) {
            auto& answers = fake::TheScript().answers;
            if (call == "CancelTransfer") cancelled = true;
            if (call == "Disconnect") {
                stoppedBeforeTheDisconnect = stopped;
                answers.connected = 0;
            }
            if (call.rfind("WriteBlock", 0) == 0) answers.fileState = 2;
        };
        CQuillonDlg& d = OpenConnected();
        d.m_btnSend.EnableWindow(TRUE);
        Mark(AddItem("item.bin"));
        script().blocks.assign(4, fake::Block{Pattern(500)});
        fake::Operation& transfer = script().operations[c.operation];
        transfer = {{{16, 0, 1.0}}, 0};
        // Uncancelled it never ends; cancelled it takes a few polls to stop.
        transfer.runsWhile = [&] {
            if (!cancelled || ++pollsAfterCancel < 3) return true;
            stopped = true;
            return false;
        };
        transfer.actions[0] = [this] { backend.Post([this] { dlg->SendMessage(WM_CLOSE); }); };
        const bool toDevice =
            c.button == IDC_COPY_TO || c.button == IDC_WRITE_FILE || c.button == IDC_SEND;
        const auto target = Local("target.bin");
        backend.ExpectFileDialog(toDevice ? Local("source.bin").string() : target.string());
        backend.ExpectBox("Are you sure you want to exit?", IDOK);
        const size_t boxesBefore = backend.Boxes().size();
        bool clicked = false;
        EXPECT_NO_THROW(clicked = Click(c.button)) << c.operation;
        ASSERT_TRUE(clicked);
        EXPECT_TRUE(d.IsEnded()) << c.operation;
        EXPECT_EQ(script().liveObjects, 0) << "the component was released";
        const auto calls = script().Calls();
        const auto cancel = std::find(calls.begin(), calls.end(), "CancelTransfer");
        ASSERT_NE(cancel, calls.end()) << c.operation << ": the transfer was not cancelled";
        EXPECT_EQ(std::find(calls.begin(), cancel, "Disconnect"), cancel) << c.operation;
        EXPECT_EQ(std::count(cancel, calls.end(), "Disconnect"), 1) << c.operation;
        EXPECT_TRUE(stoppedBeforeTheDisconnect) << c.operation << ": closed before it stopped";
        // The file dialog, then the question, and nothing after it.
        std::vector<std::string> shown;
        for (size_t i = boxesBefore; i < backend.Boxes().size(); ++i)
            shown.push_back(backend.Boxes()[i].text);
        ASSERT_EQ(shown.size(), 2u) << c.operation;
        EXPECT_EQ(shown[1], "Are you sure you want to exit?") << c.operation;
        EXPECT_FALSE(std::filesystem::exists(target)) << "no partial local file";
        dlg.reset();
    }
}
}  // namespace

namespace {
// Closing inside a wait that Cancel does not stop (a listing, a move, the
// close of a cancelled block transfer): the busy component would refuse the
// disconnect, so the close waits for the component to be idle first.
TEST_F(CloseDuringTransferTest, ClosingInsideAnotherWaitDisconnectsOnceTheComponentIsIdle) {
    fake::Reset();
    bool ended = false;
    bool endedBeforeTheDisconnect = false;
    int polls = 0;
    script().onCall = [&](const std::string& call) {
        if (call != "Disconnect") return;
        endedBeforeTheDisconnect = ended;
        fake::TheScript().answers.connected = 0;
    };
    CQuillonDlg& d = OpenConnected();
    d.m_btnRefresh.EnableWindow(TRUE);
    fake::Operation& refresh = script().operations["Refresh"];
    refresh = {{{8, 0, 1.0}}, 0};
    refresh.runsWhile = [&] {
        if (++polls < 5) return true;
        ended = true;
        return false;
    };
    refresh.actions[0] = [this] { backend.Post([this] { dlg->SendMessage(WM_CLOSE); }); };
    backend.ExpectBox("Are you sure you want to exit?", IDOK);
    ASSERT_TRUE(Click(IDC_REFRESH));
    EXPECT_TRUE(d.IsEnded());
    const auto calls = script().Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Disconnect"), 1);
    EXPECT_TRUE(endedBeforeTheDisconnect) << "disconnected while the refresh still ran";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CancelTransfer"), 0);
}
}  // namespace

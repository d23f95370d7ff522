// A transfer started while another one waits: the first keeps its Cancel
// button, its cancel flag and its device file, and the second is refused.
#include "tests/transfer/TransferFixture.h"

namespace {
class SecondTransferTest : public TransferFixture {};

struct Kind {
    int button;
    const char* operation;  // the operation during whose wait the other click comes
    // Put into every scripted message of the first transfer's operation. Both copy directions
    // share one operation and one code, so they differ here by button alone.
    LONG code;
};
const Kind kRead{IDC_READ_FILE, "ReadBlock", 18};
const Kind kWrite{IDC_WRITE_FILE, "WriteBlock", 17};
const Kind kCopyTo{IDC_COPY_TO, "TransferFile", 12};
const Kind kCopyFrom{IDC_COPY_FROM, "TransferFile", 12};

TEST_F(SecondTransferTest, IsRefusedAndTheFirstStaysCancellable) {
    const auto source = Local("source.bin");
    WriteBytes(source, Pattern(2000));
    for (const Kind& first : {kRead, kWrite, kCopyTo, kCopyFrom}) {
        for (const Kind& second : {kRead, kWrite, kCopyTo, kCopyFrom}) {
            // Sixteen pairs run, a kind paired with itself included. The reset keeps the call
            // counts below to the current pair.
            fake::Reset();
            const std::string where =
                std::to_string(first.button) + " then " + std::to_string(second.button);
            const auto target = Local("target.bin");
            // A file left by an earlier pair would make the check that a cancelled read leaves no
            // target meaningless.
            std::filesystem::remove(target);
            CQuillonDlg& d = OpenConnected();
            script().answers.connectionType = 4;
            Mark(AddItem("item.bin"));
            // Reads end after three blocks, writes after their one block.
            script().blocks.assign(3, fake::Block{Pattern(100)});
            // The counter lives in the closure, so it carries over from call to call and starts at
            // zero for each pair. The third GetBlock or the first WriteBlock sets the file state
            // to 2, which ends the block loop.
            script().onCall = [given = 0](const std::string& call) mutable {
                auto& answers = fake::TheScript().answers;
                if (call == "GetBlock" && ++given == 3) answers.fileState = 2;
                if (call.rfind("WriteBlock", 0) == 0) answers.fileState = 2;
            };
            const bool fromDevice = first.button == IDC_READ_FILE || first.button == IDC_COPY_FROM;
            backend.ExpectFileDialog(fromDevice ? target.string() : source.string());
            backend.ExpectBox("Error: Component is busy.");
            // The starting values are the opposite of what is expected, so the checks fail if the
            // action that fills them does not run.
            struct {
                bool cancelEnabled = false, cancelled = true;
                LONG pendingOp = -1;
            } afterRefusal;
            // A block transfer can run its operation several times, and the actions run again with
            // it. The flag, shared by reference, keeps the second click and the cancel to the
            // first run.
            bool clicked = false;
            fake::Operation op({{first.code, 0, 1.0},
                                {first.code, 0, 2.0},
                                {first.code, 0, 3.0},
                                {first.code, 0, 4.0}});
            op.actions[0] = [&, button = second.button] {
                if (!clicked) PostClick(button);
            };
            // The click posted at the first message has been handled by the third. The state is
            // copied before Cancel is posted, so it shows what the refusal left behind and not
            // what the cancel did.
            op.actions[2] = [&] {
                if (clicked) return;
                clicked = true;
                afterRefusal = {d.m_btnCancel.IsWindowEnabled() != FALSE, d.m_bCancelled,
                                d.m_nPendingOp};
                PostClick(IDC_CANCEL_OP);
            };
            script().operations[first.operation] = op;
            // The backend outlives the dialogs and its list grows from pair to pair, so the check
            // compares against the size just before the click.
            const size_t dialogsBefore = backend.FileDialogs().size();
            ASSERT_TRUE(Click(first.button)) << where;
            EXPECT_TRUE(afterRefusal.cancelEnabled) << where;
            EXPECT_FALSE(afterRefusal.cancelled) << where;
            EXPECT_EQ(afterRefusal.pendingOp, 2) << where;
            EXPECT_EQ(backend.FileDialogs().size(), dialogsBefore + 1)
                << where << ": the second asked nothing";
            // Copies start with TransferFile and block transfers with OpenFile, so a sum of one
            // means that a single transfer reached the device.
            EXPECT_EQ(Count("TransferFile") + Count("OpenFile"), 1u) << where;
            // An upper bound, because a copy through TransferFile opens no device file and may
            // close none.
            EXPECT_LE(Count("CloseFile"), 1u) << where << ": the first's device file, once";
            EXPECT_EQ(Count("CancelTransfer"), 1u) << where << ": the first was cancelled";
            if (first.button == IDC_READ_FILE) {
                EXPECT_FALSE(std::filesystem::exists(target)) << where << ": a cancelled read";
            }
            EXPECT_EQ(d.m_nPendingOp, 0) << where;
            EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled()) << where;
            EXPECT_FALSE(d.m_bTransferRunning) << where;
            dlg.reset();
            EXPECT_TRUE(backend.ScriptDone()) << where;
        }
    }
}

// The busy state must end with the transfer: the second click asks for its file again, reaches the
// device and brings up no box.
TEST_F(SecondTransferTest, AfterTheFirstEndsTheNextRunsAsUsual) {
    const auto source = Local("source.bin");
    WriteBytes(source, Pattern(10));
    OpenConnected();
    for (int i = 0; i < 2; ++i) {
        backend.ExpectFileDialog(source.string());
        ASSERT_TRUE(Click(IDC_COPY_TO));
    }
    EXPECT_EQ(Count("TransferFile"), 2u);
    EXPECT_TRUE(BoxTexts().empty());
}
}  // namespace

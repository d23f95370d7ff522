/*
 * Drives the real dialog through a wait on a scripted device operation and checks which input
 * still counts. Keys and a click are posted from the script's actions, so they sit in the event
 * queue until the dialog's wait pumps it. The test then reads the dialog's state and the fake's
 * log of calls to tell what the input did.
 */
#include <QKeyEvent>
#include <QMouseEvent>

#include "res/Resource.h"
#include "tests/qt/QtFixture.h"

namespace {
using QtWaitTest = QtFixture;

// Posts rather than sends, so that the wait itself delivers the events. Qt's queue owns them and
// deletes them after delivery.
void PostKey(QWidget* to, int key) {
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void PostClick(QWidget* to) {
    const QPointF centre = QRectF(to->rect()).center();
    const QPointF global = to->mapToGlobal(centre);
    QCoreApplication::postEvent(
        to, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(to, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

TEST_F(QtWaitTest, InsideAWaitKeysDoNotEndTheDialogAndClicksRunHandlers) {
    CQuillonDlg& d = Open();
    d.m_nPendingOp = 2;
    d.m_btnCancel.EnableWindow(TRUE);
    d.m_listDevices.SetFocus();
    // The keys are queued under action 3 and the click under action 6, so Esc and Enter have had
    // their chance to end the dialog before the cancel.
    fake::Operation copy{std::vector<fake::Poll>(40, {12, 19, 1.0}), 0};
    copy.actions[3] = [&] {
        PostKey(Widget(IDC_DEVICE_LIST), Qt::Key_Escape);
        PostKey(Widget(IDC_DEVICE_LIST), Qt::Key_Return);
    };
    copy.actions[6] = [&] { PostClick(Widget(IDC_CANCEL_OP)); };
    fake::TheScript().operations["Connect"] = copy;
    d.m_spDevice->Connect(0);
    EXPECT_TRUE(d.WaitForOperation());
    EXPECT_FALSE(d.IsEnded()) << "Esc and Enter were not dialog keys inside the wait";
    EXPECT_TRUE(d.m_bCancelled);
    EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
    const auto calls = fake::TheScript().Calls();
    // CancelTransfer once, after Connect(0), shows that the posted click ran its handler during
    // the wait.
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  "Run", "SetOption(NeedWireless, VT_BOOL 1)", "SetOption(NeedMTP, VT_BOOL 1)",
                  "SetOption(NeedActiveSync, VT_BOOL 1)", "SetOption(NeediDevice, VT_BOOL 1)",
                  "SetOption(NeedImageFile3, VT_BOOL 1)", "Connect(0)", "CancelTransfer",
                  "GetErrorCode", "GetCurrentDevice", "IsConnected", "GetCurrentDevice"}));
}
}  // namespace

// Message boxes on the Qt backend look like a dialog of this program: the
// classic icon of their MB_ICON flag and push buttons without icons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/WinApp.h"
#include "platform/ui/qt/MessageBoxes.h"

namespace {
// What was seen of one message box, copied out while it was open because the box is gone when
// AfxMessageBox returns.
struct Look {
    bool shown = false;
    QImage icon;
    int buttonsWithIcons = 0;
    QStringList buttons;
};

// Shows a box and answers it from a timer. AfxMessageBox blocks, but its event loop still runs the
// timer, which copies the look and then clicks. `answerIndex` counts in the order of `buttons()`
// and must be within it.
Look ShowAndLook(UINT type, int answerIndex = 0) {
    Look look;
    QTimer looker;
    QObject::connect(&looker, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick can come before the box is up; the next one tries again.
        if (box == nullptr) return;
        look.shown = true;
        look.icon = box->iconPixmap().toImage();
        for (QAbstractButton* b : box->buttons()) {
            if (!b->icon().isNull()) ++look.buttonsWithIcons;
            look.buttons << b->text();
        }
        // Comes last, since the click closes the box and lets AfxMessageBox return.
        box->buttons().at(answerIndex)->click();
    });
    looker.start(20);
    AfxMessageBox("Text", type);
    return look;
}

TEST(QtMessageBoxTest, EachIconFlagShowsItsClassicShapeAndButtonsCarryNoIcon) {
    const UINT flags[] = {MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK};
    std::vector<QImage> seen;
    for (UINT flag : flags) {
        const Look look = ShowAndLook(MB_YESNOCANCEL | flag);
        ASSERT_TRUE(look.shown);
        EXPECT_EQ(look.buttonsWithIcons, 0) << flag;
        EXPECT_EQ(look.buttons.size(), 3);
        EXPECT_EQ(look.icon, MessageBoxIcon(flag, 32).toImage()) << flag;
        // Two null images compare equal, so the comparison above would also pass with no icon at
        // all.
        EXPECT_FALSE(look.icon.isNull());
        for (const QImage& other : seen) EXPECT_NE(look.icon, other) << "four different shapes";
        seen.push_back(look.icon);
    }
}

TEST(QtMessageBoxTest, TheShapesHaveTheirColours) {
    // A point inside each outline, away from its mark, as drawn at 32 pixels.
    EXPECT_EQ(MessageBoxIcon(MB_ICONHAND, 32).toImage().pixelColor(5, 16), QColor(204, 0, 0));
    EXPECT_EQ(MessageBoxIcon(MB_ICONEXCLAMATION, 32).toImage().pixelColor(8, 28),
              QColor(255, 204, 0));
    EXPECT_EQ(MessageBoxIcon(MB_ICONASTERISK, 32).toImage().pixelColor(5, 16), QColor(0, 102, 204));
    // Without an icon flag there is no picture, rather than some default one.
    EXPECT_TRUE(MessageBoxIcon(0, 32).isNull());
}
}  // namespace

// Where a window opened beside the dialog goes: beside it while the screen
// has room, and always wholly on the screen.
#include <gtest/gtest.h>

#include "platform/ui/qt/Placement.h"

namespace {
struct Case {
    const char* what;
    QRect owner;
    QSize size;
    QRect room;
    QPoint expected;
};

TEST(Placement, BesideTheOwnerWhileThereIsRoomAndAlwaysOnTheScreen) {
    const QRect screen(0, 0, 1920, 1080);
    // Worked from QRect, whose right() is x + width - 1: an owner at 100 and 800 wide ends at 899,
    // and 8 more gives 907. On the left, 1100 - 8 - 600 is 492. With neither side free the window
    // is pushed against the room's right edge, 1920 - 640 = 1280, and covers part of the owner.
    const Case cases[] = {
        {"room on the right", QRect(100, 100, 800, 500), QSize(600, 400), screen, QPoint(907, 100)},
        {"room only on the left", QRect(1100, 100, 800, 500), QSize(600, 400), screen,
         QPoint(492, 100)},
        {"room on neither side", QRect(572, 100, 776, 500), QSize(640, 400), screen,
         QPoint(1280, 100)},
        {"wider than the screen", QRect(0, 0, 700, 500), QSize(800, 400), QRect(0, 0, 760, 600),
         QPoint(0, 0)},
        {"below the bottom", QRect(100, 900, 800, 150), QSize(600, 400), screen, QPoint(907, 680)},
        {"a second screen", QRect(2020, 50, 800, 500), QSize(600, 400), QRect(1920, 0, 1280, 1024),
         QPoint(2600, 50)},
    };
    for (const Case& c : cases) {
        const QPoint at = BesideWithin(c.owner, c.size, c.room);
        EXPECT_EQ(at, c.expected) << c.what << ": " << at.x() << "," << at.y();
        const QRect placed(at, c.size);
        // A window wider than its room, 800 against 760, cannot be contained, so that case checks
        // the position alone.
        if (c.size.width() <= c.room.width()) {
            EXPECT_TRUE(c.room.contains(placed)) << c.what;
        }
    }
}
}  // namespace

/*
 * Places a window beside its owner by rectangle arithmetic alone.
 */
#include "platform/ui/qt/Placement.h"

#include <algorithm>

QPoint BesideWithin(const QRect& owner, QSize size, const QRect& room) {
    constexpr int kGap = 8;
    QPoint at = owner.topRight() + QPoint(kGap, 0);
    if (at.x() + size.width() - 1 > room.right()) {
        if (owner.left() - kGap - size.width() >= room.left())
            at.setX(owner.left() - kGap - size.width());
        else
            at.setX(std::max(room.left(), room.right() - size.width() + 1));
    }
    // The inner max keeps clamp's bounds in order when the window is taller than the room; its top
    // edge then stays visible.
    at.setY(
        std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height() + 1)));
    return at;
}

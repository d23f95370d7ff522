#pragma once
// Where a window opened beside another goes on the screen.
#include <QPoint>
#include <QRect>
#include <QSize>

// The top left of a window of `size` beside `owner` (frame geometry), where
// it hides none of it: to the right, else to the left; where neither side
// of `room` (the screen's available area) has space, as far right as the
// screen lets it, so all of it can be seen.
QPoint BesideWithin(const QRect& owner, QSize size, const QRect& room);

/*
 * Turns icon resources into Qt icons and pixmaps.
 */
#pragma once
#include <QIcon>
#include <QPixmap>

#include "platform/ui/Resources.h"

QIcon ToQIcon(HICON icon);
QPixmap IconPixmap(HICON icon, int size);

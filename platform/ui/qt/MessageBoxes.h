#pragma once
#include <QPixmap>
#include <string>

#include "platform/ui/Defs.h"

class QWidget;

// A message box as a dialog of this program shows it: the MB_ buttons, the
// classic icon of its MB_ICON flag, and plain push buttons without icons.
int RunQtMessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type);

// The classic shape of an MB_ICON flag: the warning triangle, the question
// mark, the "i" and the stop sign; a null pixmap for no icon.
QPixmap MessageBoxIcon(UINT iconFlag, int size);

#pragma once
#include <QString>
#include <string>

#include "platform/ui/Defs.h"

class CFileDialog;
class QWidget;

// The common open and save dialogs as Qt's own file dialog (never a desktop
// portal), so they look the same everywhere and tests can drive them.
INT_PTR RunQtFileDialog(CFileDialog& dialog, QWidget* owner);

// "Text|*.txt|All files (*.*)|*.*|" as Qt's name filters; "*.*" shows every
// file, with or without a dot, as it does on Windows.
QStringList QtNameFilters(const std::string& filter);

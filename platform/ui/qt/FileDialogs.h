#pragma once
#include <QString>
#include <string>

#include "platform/ui/Defs.h"

class CFileDialog;
class QWidget;

// Where a file dialog opens when its caller names no folder: where the last
// one of this run was left with a chosen file, and the user's home folder
// before that, never the process's working folder.
class FileDialogFolder {
  public:
    QString Start() const;
    void Chosen(const QString& path);

  private:
    QString last_;
};

// The common open and save dialogs as Qt's own file dialog (never a desktop
// portal), so they look the same everywhere and tests can drive them.
INT_PTR RunQtFileDialog(CFileDialog& dialog, QWidget* owner, FileDialogFolder& folder);

// "Text|*.txt|All files (*.*)|*.*|" as Qt's name filters; "*.*" shows every
// file, with or without a dot, as it does on Windows.
QStringList QtNameFilters(const std::string& filter);

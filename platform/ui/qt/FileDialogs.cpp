#include "platform/ui/qt/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "platform/ui/FileDialog.h"

namespace {
// Qt's dialog accepts a typed path as it stands; the flags a caller gives
// decide what must exist before the dialog may close.
class CheckedFileDialog : public QFileDialog {
  public:
    CheckedFileDialog(QWidget* owner, DWORD flags) : QFileDialog(owner), flags_(flags) {}

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.isEmpty()) return QFileDialog::accept();
        const QFileInfo chosen(files.front());
        if (chosen.isDir()) return QFileDialog::accept();  // Qt enters the folder
        QString problem;
        if ((flags_ & OFN_FILEMUSTEXIST) && !chosen.isFile())
            problem = chosen.fileName() + "\nFile not found.\nCheck the file name and try again.";
        else if ((flags_ & OFN_PATHMUSTEXIST) && !chosen.absoluteDir().exists())
            problem =
                chosen.absolutePath() + "\nPath does not exist.\nCheck the path and try again.";
        if (problem.isEmpty()) return QFileDialog::accept();
        QMessageBox::warning(this, windowTitle(), problem);
    }

  private:
    DWORD flags_;
};
}  // namespace

QStringList QtNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;  // the closing "||"
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == "*.*") p = "*";
        }
        // The patterns go in a last pair of parentheses, which the dialog
        // reads and hides, so the entry shows the caller's text alone.
        out << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return out;
}

QString FileDialogFolder::Start() const {
    return last_.isEmpty() ? QDir::homePath() : last_;
}

void FileDialogFolder::Chosen(const QString& path) {
    last_ = QFileInfo(path).absolutePath();
}

INT_PTR RunQtFileDialog(CFileDialog& dialog, QWidget* owner, FileDialogFolder& folder) {
    CheckedFileDialog box(owner, dialog.Flags());
    box.setOption(QFileDialog::DontUseNativeDialog);
    // The program asks its own overwrite question after the dialog.
    box.setOption(QFileDialog::DontConfirmOverwrite);
    box.setOption(QFileDialog::HideNameFilterDetails);
    const std::string title = dialog.Title();
    box.setWindowTitle(QString::fromStdString(
        !title.empty() ? title : (dialog.IsOpenDialog() ? "Open" : "Save As")));
    box.setAcceptMode(dialog.IsOpenDialog() ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    box.setFileMode((dialog.Flags() & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
    if (!dialog.DefaultExtension().empty())
        box.setDefaultSuffix(QString::fromStdString(dialog.DefaultExtension()));
    const QStringList filters = QtNameFilters(dialog.Filter());
    if (!filters.isEmpty()) box.setNameFilters(filters);
    const QString initial = QString::fromStdString(dialog.InitialFileName());
    const QFileInfo info(initial);
    box.setDirectory(initial.contains('/') ? info.absolutePath() : folder.Start());
    if (!initial.isEmpty()) box.selectFile(info.fileName());
    // Qt's dialog never changes the working folder, so OFN_NOCHANGEDIR holds
    // whatever the caller asked; the dialog can always be resized.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return IDCANCEL;
    const QString chosen = box.selectedFiles().front();
    folder.Chosen(chosen);
    dialog.SetPathName(chosen.toStdString());
    return IDOK;
}

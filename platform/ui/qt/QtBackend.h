#pragma once
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Backend.h"
#include "platform/ui/qt/FileDialogs.h"

class QApplication;
class DialogWindow;

// Realises the layer's windows with Qt Widgets.
class QtBackend : public QObject, public ui::Backend {
    Q_OBJECT
  public:
    // Creates the application object (unless one exists) with the Fusion style
    // and the dialog font's substitution.
    QtBackend(int& argc, char** argv);
    ~QtBackend() override;

    // Why a window cannot be shown here, or nothing when it can.
    static std::optional<std::string> DisplayProblem();
    // The realised window of a dialog, for tests and screenshots.
    static DialogWindow* WindowOf(const CDialog& dialog);
    // Realises and initialises a dialog and shows it, without a modal loop.
    void Open(CDialog& dialog);

    INT_PTR RunModal(CDialog& dialog) override;
    int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    INT_PTR RunFileDialog(CFileDialog& dialog) override;
    void PumpMessages(CWnd& window) override;
    int ComboItemHeight() const override;
    int SystemMetric(int index) const override;
    void ShowModeless(CDialog& dialog) override;
    void SetClipboardText(const std::string& text) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::unique_ptr<QApplication> ownApp_;
    FileDialogFolder fileDialogFolder_;
};

/*
 * Shows one dialog template as a Qt window and hands clicks, keys, painting and close requests to
 * its CDialog. The constructor makes the widgets, wrappers are bound to them later by id, and
 * RunLoop blocks until Ended quits the loop.
 */
#pragma once
#include <QEventLoop>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "platform/ui/Dialog.h"

// The top-level window of one realised dialog, and its view for the layer.
class DialogWindow : public QWidget, public ui::DialogView {
    Q_OBJECT
  public:
    DialogWindow(CDialog& dialog, QWidget* owner);
    ~DialogWindow() override;

    CDialog& Dialog() const { return dialog_; }
    // Null for an id the template lacks, and for IDC_STATIC, which is not recorded.
    QWidget* ControlWidget(int id) const;
    void RunLoop();
    void ShowSystemMenu(const QPoint& where);
    // The key rules live in the layer; this routes keys there.
    bool HandleKey(QKeyEvent* event);

    // ui::DialogView
    void BindControl(CWnd& control) override;
    void UnbindControl(CWnd& control) override;
    void FocusChanged(int controlId) override;
    void Ended() override;
    void IconChanged() override;
    bool IsIconic() const override { return isMinimized(); }
    void Minimize() override { showMinimized(); }
    void ClientSize(int& width, int& height) const override;
    void DrawIcon(int x, int y, HICON icon) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    CDialog& dialog_;
    std::map<int, QWidget*> widgets_;
    // Destroyed before the QWidget base deletes its children, so each view goes before its widget.
    std::map<const CWnd*, std::unique_ptr<ui::ControlObserver>> observers_;
    QEventLoop loop_;
    struct PendingIcon {
        int x, y;
        HICON icon;
    };
    std::optional<PendingIcon> icon_;
    HICON shownIcon_ = nullptr;
};

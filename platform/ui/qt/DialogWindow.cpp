#include "platform/ui/qt/DialogWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include "platform/ui/Backend.h"
#include "platform/ui/qt/ControlViews.h"
#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/Icons.h"

namespace {
// A window of its own (the main window) is an ordinary top-level window, with
// a taskbar entry, minimize and close: typed as a dialog it would be made
// transient for a hidden leader window, which some taskbars leave out. Its
// size is fixed, so it offers no maximize. A dialog over another window stays
// a dialog of that window.
Qt::WindowFlags WindowFlagsFor(const QWidget* owner) {
    const Qt::WindowFlags frame = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                  Qt::WindowMinimizeButtonHint;
    return (owner ? Qt::Dialog : Qt::Window) | frame;
}
}  // namespace

DialogWindow::DialogWindow(CDialog& dialog, QWidget* owner)
    : QWidget(owner, WindowFlagsFor(owner)), dialog_(dialog) {
    const DialogTemplate& t = dialog.Template();
    setFont(DialogFont(t.font, t.pointSize));
    const DialogUnits units(font());
    setWindowTitle(QString::fromUtf8(t.caption));
    setFixedSize(units.X(t.cx), units.Y(t.cy));
    setProperty("dialogTemplate", t.id);
    for (const ControlTemplate& c : t.controls) {
        QWidget* widget = CreateControlWidget(c, this);
        // The combo box's template height includes its dropped list.
        const int height = c.kind == ControlKind::ComboBox ? units.Y(13) : units.Y(c.cy);
        widget->setGeometry(units.X(c.x), units.Y(c.y), units.X(c.cx), height);
        if (c.id != IDC_STATIC) widgets_[c.id] = widget;
        // A push button reports its click to the dialog whether or not a
        // wrapper is bound to it, as a button's notification does.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            const int id = c.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                dialog_.Send({WM_COMMAND, BN_CLICKED, id});
            });
        }
    }
}

DialogWindow::~DialogWindow() = default;

QWidget* DialogWindow::ControlWidget(int id) const {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
}

void DialogWindow::BindControl(CWnd& control) {
    if (QWidget* widget = ControlWidget(control.GetDlgCtrlID()))
        observers_[&control] = BindControlWidget(dialog_, control, widget);
}

void DialogWindow::UnbindControl(CWnd& control) {
    observers_.erase(&control);
}

void DialogWindow::FocusChanged(int controlId) {
    if (QWidget* widget = ControlWidget(controlId)) widget->setFocus(Qt::OtherFocusReason);
}

void DialogWindow::RunLoop() {
    if (!dialog_.IsEnded()) loop_.exec();
}

void DialogWindow::Ended() {
    hide();
    loop_.quit();
}

void DialogWindow::IconChanged() {
    // The window shows the big icon; setting the small one (as every dialog
    // does right after) changes nothing here.
    const HICON icon = dialog_.GetIcon(TRUE);
    if (icon == shownIcon_ && !windowIcon().isNull()) return;
    shownIcon_ = icon;
    setWindowIcon(ToQIcon(icon));
}

void DialogWindow::ClientSize(int& width, int& height) const {
    width = this->width();
    height = this->height();
}

void DialogWindow::DrawIcon(int x, int y, HICON icon) {
    icon_ = PendingIcon{x, y, icon};
    update();
}

void DialogWindow::paintEvent(QPaintEvent*) {
    icon_.reset();
    dialog_.SendMessage(WM_PAINT);
    if (icon_) {
        QPainter painter(this);
        const int size = GetSystemMetrics(SM_CXICON);
        painter.drawPixmap(icon_->x, icon_->y, IconPixmap(icon_->icon, size));
    }
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // Closing is the dialog's decision (WM_CLOSE); the window only asks.
    event->ignore();
    dialog_.SendMessage(WM_CLOSE);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    QWidget* child = childAt(event->pos());
    if (child == nullptr || child->property("controlId").toInt() == IDC_STATIC)
        ShowSystemMenu(event->globalPos());
}

void DialogWindow::ShowSystemMenu(const QPoint& where) {
    if (!dialog_.HasSystemMenu()) return;
    QMenu menu(this);
    menu.addAction("Mi&nimize")->setData(SC_MINIMIZE);
    menu.addAction("&Close\tAlt+F4")->setData(SC_CLOSE);
    for (const CMenu::Item& item : dialog_.SystemMenu().Items()) {
        if (item.flags & MF_SEPARATOR)
            menu.addSeparator();
        else
            menu.addAction(QString::fromStdString(item.text))->setData(item.command);
    }
    if (QAction* chosen = menu.exec(where))
        dialog_.SendMessage(WM_SYSCOMMAND, chosen->data().toUInt());
}

bool DialogWindow::HandleKey(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Space && (event->modifiers() & Qt::AltModifier)) {
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    }
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        dialog_.KeyPressed(ui::Key::Enter);
        return true;
    }
    if (key == Qt::Key_F1) {
        dialog_.KeyPressed(ui::Key::Help);
        return true;
    }
    if (key == Qt::Key_Escape) {
        dialog_.KeyPressed(ui::Key::Escape);
        return true;
    }
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && dialog_.IsWaiting()) return true;
    return false;
}

#include "platform/ui/qt/QtBackend.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <cstdlib>

#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/qt/DialogStyle.h"
#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/DisplayProbe.h"
#include "platform/ui/qt/FileDialogs.h"
#include "platform/ui/qt/MessageBoxes.h"
#include "platform/ui/qt/Placement.h"

namespace {
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

QWidget* WidgetOf(CWnd* window) {
    auto* dialog = dynamic_cast<CDialog*>(window);
    return dialog ? QtBackend::WindowOf(*dialog) : nullptr;
}
}  // namespace

QtBackend::QtBackend(int& argc, char** argv) {
    if (QApplication::instance() == nullptr) ownApp_ = std::make_unique<QApplication>(argc, argv);
    // The application owns its style from here on.
    QApplication::setStyle(std::make_unique<DialogStyle>().release());
    QFont::insertSubstitution("MS Shell Dlg", "Liberation Sans");
    QFont::insertSubstitution("MS Shell Dlg 2", "Liberation Sans");
    QApplication::setFont(DialogFont("MS Shell Dlg", 8));
    qApp->installEventFilter(this);
    ui::SetBackend(this);
}

QtBackend::~QtBackend() {
    ui::SetBackend(nullptr);
    // ownApp_ is destroyed only after this body, so an owned application is still there; qApp is
    // null if a borrowed one has already gone.
    if (qApp) qApp->removeEventFilter(this);
}

std::optional<std::string> QtBackend::DisplayProblem() {
    const std::string platform = Environment("QT_QPA_PLATFORM");
    const std::string display = Environment("DISPLAY");
    const std::string wayland = Environment("WAYLAND_DISPLAY");
    if (platform.empty() && display.empty() && wayland.empty())
        return "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    // Qt draws on X11 when told so, or when no Wayland display it can use is
    // there (its plugin missing, the compositor gone). It cannot live without
    // the display it picked, so that display is asked first.
    if (platform.starts_with("wayland") && !WaylandDisplayUsable(wayland))
        return "QT_QPA_PLATFORM asks for Wayland (" + platform + "), but WAYLAND_DISPLAY (" +
               wayland + ") names no Wayland display that Qt's Wayland plugin can use here";
    const bool x11 =
        platform.starts_with("xcb") || (platform.empty() && !WaylandDisplayUsable(wayland));
    if (x11 && display.empty()) {
        if (platform.empty())
            return "WAYLAND_DISPLAY (" + wayland +
                   ") names no Wayland display that Qt can use here (its Wayland plugin is not "
                   "installed, or no compositor answers), and DISPLAY is not set";
        return "QT_QPA_PLATFORM asks for X11 (" + platform + "), but DISPLAY is not set";
    }
    if (x11)
        if (auto problem = X11DisplayProblem(display)) return problem;
    if (qApp && QFontDatabase::families().isEmpty())
        return "no fonts are installed, so no text can be drawn; install fonts-liberation2";
    return std::nullopt;
}

// Gives null when the dialog has no view or its view is of another class, so callers must check.
DialogWindow* QtBackend::WindowOf(const CDialog& dialog) {
    return dynamic_cast<DialogWindow*>(dialog.View());
}

void QtBackend::Open(CDialog& dialog) {
    // A dialog with no owner of its own belongs to the main window, as a
    // modal dialog does on Windows.
    QWidget* owner = WidgetOf(dialog.GetOwner());
    // The main window is excluded here, as it must not be looked up as its own owner.
    if (owner == nullptr && AfxGetApp() && AfxGetApp()->m_pMainWnd != &dialog)
        owner = WidgetOf(AfxGetApp()->m_pMainWnd);
    auto window = std::make_unique<DialogWindow>(dialog, owner);
    DialogWindow* raw = window.get();
    // The dialog takes over the window here, which is why raw was saved first. The view has to be
    // attached before RunInitDialog, so that initialisation has widgets to act on.
    dialog.Realised(std::move(window));
    dialog.RunInitDialog();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        raw->move(screen->availableGeometry().center() - raw->rect().center());
    raw->show();
}

INT_PTR QtBackend::RunModal(CDialog& dialog) {
    // While a modal dialog runs, the windows under it take no input. A window
    // with none under it (the main window) has nothing to block; marked modal,
    // window managers would take it for some other window's dialog.
    Open(dialog);
    DialogWindow* window = WindowOf(dialog);
    if (window && window->parentWidget()) {
        // Qt applies a changed modality only when the window is next shown, so it is hidden first
        // and shown again.
        window->hide();
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
    }
    // Returns at once if the dialog already ended while it was being initialised. The result is
    // read after the window is taken down, so it has to live in the dialog.
    if (window) window->RunLoop();
    dialog.Unrealise();
    return dialog.Result();
}

int QtBackend::MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                          UINT type) {
    return RunQtMessageBox(WidgetOf(owner), text, caption, type);
}

INT_PTR QtBackend::RunFileDialog(CFileDialog& dialog) {
    QWidget* owner = WidgetOf(dialog.Parent());
    if (owner == nullptr && AfxGetApp()) owner = WidgetOf(AfxGetApp()->m_pMainWnd);
    return RunQtFileDialog(dialog, owner, fileDialogFolder_);
}

void QtBackend::PumpMessages(CWnd&) {
    // Dispatches what is waiting (posted events included) and returns at once.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBackend::ShowModeless(CDialog& dialog) {
    QWidget* owner = WidgetOf(dialog.GetOwner());
    if (owner == nullptr && AfxGetApp()) owner = WidgetOf(AfxGetApp()->m_pMainWnd);
    // Opened from a menu, no window may be active for the moment: the owner
    // that asked for it is the one to keep the focus then.
    QWidget* active = QApplication::activeWindow() ? QApplication::activeWindow() : owner;
    QWidget* focused = QApplication::focusWidget();
    DialogWindow* window = WindowOf(dialog);
    if (window == nullptr) {
        // A window of its own, kept over its owner by the window manager but
        // not a child of it: it lives as long as its dialog does, whichever
        // window goes first.
        auto own = std::make_unique<DialogWindow>(dialog, nullptr);
        window = own.get();
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        dialog.Realised(std::move(own));
        dialog.RunInitDialog();
        if (owner != nullptr) {
            window->winId();
            if (window->windowHandle() && owner->windowHandle())
                window->windowHandle()->setTransientParent(owner->windowHandle());
            const QSize size = window->frameGeometry().size();
            window->move(owner->screen() ? BesideWithin(owner->frameGeometry(), size,
                                                        owner->screen()->availableGeometry())
                                         : owner->frameGeometry().topRight() + QPoint(8, 0));
        }
    }
    window->show();
    window->raise();
    // The window that had the focus keeps it: a dialog in the middle of a wait
    // goes on taking its keys. Some platforms activate every window shown.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (active != nullptr && active != window && QApplication::activeWindow() != active) {
        active->activateWindow();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (focused != nullptr && focused->window() == active && QApplication::focusWidget() != focused)
        focused->setFocus(Qt::OtherFocusReason);
}

void QtBackend::SetClipboardText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

int QtBackend::ComboItemHeight() const {
    return QFontMetrics(QApplication::font()).height() + 2;
}

int QtBackend::SystemMetric(int index) const {
    // Only the icon metrics are answered; any other index gives 0.
    return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

bool QtBackend::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // Menus and message boxes are windows of their own, so the cast fails for them and their
        // keys pass through. Returning true consumes the key before the focused widget sees it.
        auto* window = dynamic_cast<DialogWindow*>(static_cast<QWidget*>(watched)->window());
        if (window != nullptr && window->HandleKey(static_cast<QKeyEvent*>(event))) return true;
    }
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (auto* window = dynamic_cast<DialogWindow*>(widget->window())) {
            const QVariant id = widget->property("controlId");
            // Widgets without the property are not template controls, and without this check they
            // would be reported as id 0.
            if (id.isValid()) window->Dialog().NoteFocus(id.toInt());
        }
    }
    return QObject::eventFilter(watched, event);
}

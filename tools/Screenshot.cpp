// Saves a picture of the real window: Screenshot <out.png> [script...]
// Runs the dialog on the Qt backend (offscreen works), with the call trace on
// as the program has it, answers every message box with its default button,
// plays the given clicks, and grabs the window together with the windows that
// stand beside it (the "Component calls" window), side by side.
// Script words: "click:<control id>", "select:<list id>:<row>", "wait:<ms>",
// "file:<path>" (the next file dialog chooses this path),
// "menu:<command>" (open the system menu with Alt+Space and choose the item
// of this command, e.g. 0x120 for "Component calls..."),
// "grab:<ms>[:<control id>]" (grab the window that long after the next word
// started, while it may still run, then click the control, e.g. Cancel), and
// "grab-box:<ms>" (grab only the modal box open that long after the next word
// started, e.g. the About box, then close it with Esc).
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "app/QuillonApp.h"
#include "app/QuillonDlg.h"
#include "component/Trace.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"

namespace {
std::deque<QString> g_filePaths;  // answers to the next file dialogs
const char* g_out = nullptr;
bool g_saved = false;
bool g_scriptFailed = false;  // a word could not be played

void AnswerBoxes() {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (g_filePaths.empty() || name == nullptr) return dialog->reject();
        name->setText(g_filePaths.front());
        g_filePaths.pop_front();
        QMetaObject::invokeMethod(dialog, "accept");
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        std::fprintf(stderr, "answered: %s\n", qPrintable(box->text()));
        for (auto button : {QMessageBox::Ok, QMessageBox::Yes})
            if (QAbstractButton* b = box->button(button)) return b->click();
        box->accept();
    }
}

void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

// The command the next system menu is to choose, by the keyboard as a user
// does; 0 once it is chosen.
unsigned g_menuCommand = 0;

void ChooseInMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || g_menuCommand == 0) return;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->data().toUInt() != g_menuCommand) continue;
        g_menuCommand = 0;
        menu->setActiveAction(action);
        return PressKey(menu, Qt::Key_Return);
    }
    menu->close();  // no such item: the script goes on and says so
}

// The main window and the windows beside it on a clear ground, each to the
// right of the one before, as a screen wide enough for all shows them (the
// offscreen screen is too narrow to hold them side by side); the main window
// alone is the main window's own grab.
QPixmap Picture(const CQuillonDlg& dlg) {
    constexpr int kGap = 8;
    QWidget* main = QtBackend::WindowOf(dlg);
    std::vector<QWidget*> shown{main};
    QSize area = main->size();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<DialogWindow*>(widget);
        if (window == nullptr || window == main || !window->isVisible() || window->isModal())
            continue;
        shown.push_back(window);
        area =
            QSize(area.width() + kGap + window->width(), std::max(area.height(), window->height()));
    }
    if (shown.size() == 1) return main->grab();
    QPixmap picture(area);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    int x = 0;
    for (QWidget* window : shown) {
        painter.drawPixmap(x, 0, window->grab());
        x += window->width() + kGap;
    }
    return picture;
}

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Play(CQuillonDlg& dlg, const std::string& word) {
    if (word.rfind("click:", 0) == 0) {
        dlg.Send({WM_COMMAND, BN_CLICKED, std::stoi(word.substr(6))});
    } else if (word.rfind("select:", 0) == 0) {
        const auto colon = word.find(':', 7);
        auto* list = dynamic_cast<CListCtrl*>(dlg.GetDlgItem(std::stoi(word.substr(7, colon - 7))));
        if (list) {
            list->UserSelect(std::stoi(word.substr(colon + 1)));
            dlg.Send({WM_NOTIFY, NM_CLICK, list->GetDlgCtrlID()});
        }
    } else if (word.rfind("wait:", 0) == 0) {
        Settle(std::stoi(word.substr(5)));
    } else if (word.rfind("file:", 0) == 0) {
        g_filePaths.push_back(QString::fromStdString(word.substr(5)));
    } else if (word.rfind("menu:", 0) == 0) {
        g_menuCommand = static_cast<unsigned>(std::stoul(word.substr(5), nullptr, 0));
        QWidget* window = QtBackend::WindowOf(dlg);
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
        PressKey(focus, Qt::Key_Space, Qt::AltModifier);
        if (g_menuCommand != 0) {
            std::fprintf(stderr, "no system menu item for %s\n", word.c_str());
            g_menuCommand = 0;
            g_scriptFailed = true;
        }
    } else if (word.rfind("grab-box:", 0) == 0) {
        QTimer::singleShot(std::stoi(word.substr(9)), [] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) return;
            g_saved = box->grab().save(g_out);
            PressKey(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
        });
    } else if (word.rfind("grab:", 0) == 0) {
        const auto colon = word.find(':', 5);
        const int after = std::stoi(word.substr(5, colon - 5));
        const int then = colon == std::string::npos ? 0 : std::stoi(word.substr(colon + 1));
        QTimer::singleShot(after, [&dlg, then] {
            g_saved = Picture(dlg).save(g_out);
            if (then != 0) dlg.Send({WM_COMMAND, BN_CLICKED, then});
        });
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: Screenshot <out.png> [click:<id>|select:<list>:<row>|wait:<ms>|"
                     "file:<path>|menu:<command>|grab:<ms>[:<id>]|grab-box:<ms>]...\n");
        return 2;
    }
    CQuillonApp app;
    QtBackend backend(argc, argv);
    // On from the start, as in the program: the system menu offers
    // "Component calls..." only with it, and its window shows every call.
    calltrace::Start();
    ui::SetResources(&QuillonResources());
    app.SetAppNameFromPath("Quillon");
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &AnswerBoxes);
    QObject::connect(&answerer, &QTimer::timeout, &ChooseInMenu);
    answerer.start(20);

    CQuillonDlg dlg;
    app.m_pMainWnd = &dlg;
    backend.Open(dlg);
    Settle(200);
    g_out = argv[1];
    bool grabbing = false;
    for (int i = 2; i < argc; ++i) {
        grabbing = grabbing || std::string(argv[i]).rfind("grab", 0) == 0;
        Play(dlg, argv[i]);
    }
    Settle(200);
    const bool saved = grabbing ? g_saved : Picture(dlg).save(argv[1]);
    app.m_pMainWnd = nullptr;
    dlg.Unrealise();
    if (!saved) std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return saved && !g_scriptFailed ? 0 : 1;
}

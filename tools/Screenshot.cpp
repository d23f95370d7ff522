// Saves a picture of the real window: Screenshot <out.png> [script...]
// Runs the dialog on the Qt backend (offscreen works), answers every message
// box with its default button, plays the given clicks, and grabs the window.
// Script words: "click:<control id>", "select:<list id>:<row>", "wait:<ms>",
// "file:<path>" (the next file dialog chooses this path), and
// "grab:<ms>[:<control id>]" (grab the window that long after the next word
// started, while it may still run, then click the control, e.g. Cancel).
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <string>

#include "app/QuillonApp.h"
#include "app/QuillonDlg.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"

namespace {
std::deque<QString> g_filePaths;  // answers to the next file dialogs
const char* g_out = nullptr;
bool g_saved = false;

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
    } else if (word.rfind("grab:", 0) == 0) {
        const auto colon = word.find(':', 5);
        const int after = std::stoi(word.substr(5, colon - 5));
        const int then = colon == std::string::npos ? 0 : std::stoi(word.substr(colon + 1));
        QTimer::singleShot(after, [&dlg, then] {
            g_saved = QtBackend::WindowOf(dlg)->grab().save(g_out);
            if (then != 0) dlg.Send({WM_COMMAND, BN_CLICKED, then});
        });
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: Screenshot <out.png> [click:<id>|select:<list>:<row>|wait:<ms>]...\n");
        return 2;
    }
    CQuillonApp app;
    QtBackend backend(argc, argv);
    ui::SetResources(&QuillonResources());
    app.SetAppNameFromPath("Quillon");
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &AnswerBoxes);
    answerer.start(20);

    CQuillonDlg dlg;
    app.m_pMainWnd = &dlg;
    backend.Open(dlg);
    Settle(200);
    g_out = argv[1];
    bool grabbing = false;
    for (int i = 2; i < argc; ++i) {
        grabbing = grabbing || std::string(argv[i]).rfind("grab:", 0) == 0;
        Play(dlg, argv[i]);
    }
    Settle(200);
    const bool saved = grabbing ? g_saved : QtBackend::WindowOf(dlg)->grab().save(argv[1]);
    app.m_pMainWnd = nullptr;
    dlg.Unrealise();
    if (!saved) std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return saved ? 0 : 1;
}

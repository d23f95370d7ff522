// Saves a picture of the real window: Screenshot <out.png> [script...]
// Runs the dialog on the Qt backend (offscreen works), answers every message
// box with its default button, plays the given clicks, and grabs the window.
// Script words: "click:<control id>", "select:<list id>:<row>", "wait:<ms>".
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/QuillonApp.h"
#include "app/QuillonDlg.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"

namespace {
void AnswerBoxes() {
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
    for (int i = 2; i < argc; ++i) Play(dlg, argv[i]);
    Settle(200);
    const bool saved = QtBackend::WindowOf(dlg)->grab().save(argv[1]);
    app.m_pMainWnd = nullptr;
    dlg.Unrealise();
    if (!saved) std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return saved ? 0 : 1;
}

// Quillon as its program starts it, on the Qt backend, with the component
// registered for it: reports when its window is first exposed, and its
// resident memory then, after a detection of the demo devices (the
// dialog's own Detect) and after connecting to the first one found.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/QuillonApp.h"
#include "app/QuillonDlg.h"
#include "bench/startup/Exposed.h"
#include "platform/ui/Defs.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resources.h"

CQuillonApp theApp;

int main(int argc, char** argv) {
    QtBackend backend(argc, argv);
    ui::SetResources(&QuillonResources());
    theApp.SetAppNameFromPath("Quillon");
    CQuillonDlg dlg;
    backend.Open(dlg);
    startup::ReportStart(*QtBackend::WindowOf(dlg));

    // The boxes a connection shows are answered as a tester who agrees would.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            for (auto button : {QMessageBox::Ok, QMessageBox::Yes})
                if (QAbstractButton* b = box->button(button)) return b->click();
            box->accept();
        }
    });
    answerer.start(5);

    dlg.OnBnClickedDetect();
    startup::ReportResident("detect");
    if (dlg.m_listDevices.GetItemCount() > 0) {
        dlg.m_listDevices.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED,
                                       LVIS_SELECTED | LVIS_FOCUSED);
        dlg.OnBnClickedConnect();
    }
    startup::ReportResident("connect");
    std::printf("connected %d\n", dlg.m_bConnected ? 1 : 0);
    return 0;
}

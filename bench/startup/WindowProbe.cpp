// Quillon's window and nothing behind it: the same template drawn by the
// same Qt backend, with no program logic and no component. Against the
// floor it shows what Qt asks for these controls alone; against Quillon,
// what the program and the component add.
#include <QApplication>
#include <QWindow>

#include "bench/startup/Report.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/QtBackend.h"
#include "res/Resource.h"
#include "res/Resources.h"

int main(int argc, char** argv) {
    QtBackend backend(argc, argv);
    ui::SetResources(&QuillonResources());
    CDialog dlg(IDD_QUILLON_DIALOG);
    backend.Open(dlg);
    QWidget* window = QtBackend::WindowOf(dlg);
    while (window->windowHandle() == nullptr || !window->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    startup::ReportMapped(startup::MonotonicNs());
    {
        const QSize pixels =
            window->windowHandle()->size() * window->windowHandle()->devicePixelRatio();
        startup::ReportWindow(pixels.width(), pixels.height());
    }
    QApplication::processEvents();
    startup::ReportResident("start");
    return 0;
}

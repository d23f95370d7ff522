// The floor of the start-up bench: the least a Qt 6 Widgets program that
// opens one dialog costs, built with the same flags as Quillon.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

#include "bench/startup/Report.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);  // owned by the dialog, as Qt does
    layout->addWidget(new QLabel("Quillon's floor"));
    dialog.show();
    while (dialog.windowHandle() == nullptr || !dialog.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    startup::ReportMapped(startup::MonotonicNs());
    {
        const QSize pixels =
            dialog.windowHandle()->size() * dialog.windowHandle()->devicePixelRatio();
        startup::ReportWindow(pixels.width(), pixels.height());
    }
    QApplication::processEvents();
    startup::ReportResident("start");
    return 0;
}

// The floor of the start-up bench: the least a Qt 6 Widgets program that
// opens one dialog costs, built with the same flags as Quillon.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "bench/startup/Exposed.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);  // owned by the dialog, as Qt does
    layout->addWidget(new QLabel("Quillon's floor"));
    dialog.show();
    startup::ReportStart(dialog);
    return 0;
}

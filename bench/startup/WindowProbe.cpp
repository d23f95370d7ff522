// Quillon's window and nothing behind it: the same template drawn by the
// same Qt backend, with no program logic and no component. Against the
// floor it shows what Qt asks for these controls alone; against Quillon,
// what the program and the component add.
#include <QApplication>

#include "bench/startup/Exposed.h"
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
    startup::ReportStart(*QtBackend::WindowOf(dlg));
    return 0;
}

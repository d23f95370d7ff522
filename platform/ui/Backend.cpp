#include "platform/ui/Backend.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ui/Dialog.h"

namespace ui {
namespace {
Backend* g_backend = nullptr;
}  // namespace

Backend& CurrentBackend() {
    if (g_backend == nullptr) {
        std::fputs("window layer: no backend was set\n", stderr);
        std::abort();
    }
    return *g_backend;
}

void SetBackend(Backend* backend) {
    g_backend = backend;
}

void Backend::ShowModeless(CDialog& dialog) {
    if (!dialog.IsInitialised()) dialog.RunInitDialog();
}

void SetClipboardText(const std::string& text) {
    CurrentBackend().SetClipboardText(text);
}
}  // namespace ui

void PumpMessages(CWnd* window) {
    if (window == nullptr) return;
    // Only the dialog whose handler waits treats keys as the focused control's;
    // a dialog opened meanwhile (the About box) keeps its dialog keys.
    auto* dialog = dynamic_cast<CDialog*>(window);
    if (dialog == nullptr) return ui::CurrentBackend().PumpMessages(*window);
    const CDialog::WaitScope waiting(*dialog);
    ui::CurrentBackend().PumpMessages(*window);
}

int GetSystemMetrics(int index) {
    return ui::CurrentBackend().SystemMetric(index);
}

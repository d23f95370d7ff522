#include "platform/ui/Backend.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ui/Wnd.h"

namespace ui {
namespace {
Backend* g_backend = nullptr;
int g_pumpDepth = 0;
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
bool InsidePump() {
    return g_pumpDepth > 0;
}
}  // namespace ui

void PumpMessages(CWnd* window) {
    if (window == nullptr) return;
    ++ui::g_pumpDepth;
    struct Leave {
        ~Leave() { --ui::g_pumpDepth; }
    } leave;
    ui::CurrentBackend().PumpMessages(*window);
}

int GetSystemMetrics(int index) {
    return ui::CurrentBackend().SystemMetric(index);
}

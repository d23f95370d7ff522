#pragma once
// What every start-up probe reports once its window is up: when it was first
// exposed, its size, and what is resident then.
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "bench/startup/Report.h"

namespace startup {
inline void ReportStart(QWidget& window) {
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    ReportMapped(MonotonicNs());
    const QSize pixels = window.windowHandle()->size() * window.windowHandle()->devicePixelRatio();
    ReportWindow(pixels.width(), pixels.height());
    QApplication::processEvents();
    ReportResident("start");
}
}  // namespace startup

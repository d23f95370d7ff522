/*
 * Converts dialog units to pixels by scaling with two base units measured once from the font, and
 * builds that font from a template's family and point size.
 */
#include "platform/ui/qt/DialogUnits.h"

#include <QFontMetrics>
#include <cmath>

namespace {
int MulDiv(int number, int numerator, int denominator) {
    return static_cast<int>(std::lround(static_cast<double>(number) * numerator / denominator));
}
}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int advance =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The width of 52 letters over 26 is twice their average, halved here with rounding: 338 gives
    // 13, then 7.
    baseX_ = (advance / 26 + 1) / 2;
    baseY_ = metrics.height();
}

int DialogUnits::X(int dlu) const {
    return MulDiv(dlu, baseX_, 4);
}
int DialogUnits::Y(int dlu) const {
    return MulDiv(dlu, baseY_, 8);
}
QRect DialogUnits::Rect(int x, int y, int cx, int cy) const {
    // The size is rounded apart from the position: with baseX_ 6, X(1) + X(1) is 4 while X(2) is
    // 3.
    return QRect(X(x), Y(y), X(cx), Y(cy));
}

QFont DialogFont(const char* family, int pointSize) {
    QFont font(QString::fromUtf8(family ? family : "MS Shell Dlg"));
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    return font;
}

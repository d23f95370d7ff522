#include "platform/ui/qt/DialogStyle.h"

#include <qdrawutil.h>

#include <QFile>
#include <QGroupBox>
#include <QPainter>
#include <QStyleOption>

#include "platform/ui/qt/PngImage.h"

namespace {
// Fusion's frame image and the margins it is drawn with, and the room it
// leaves above the frame for the title.
constexpr const char* kGroupFrameImage =
    ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
constexpr int kGroupFrameMargin = 6;
constexpr int kGroupBoxTopMargin = 3;

QPixmap LoadGroupFrame() {
    QFile file(QString::fromLatin1(kGroupFrameImage));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return QPixmap::fromImage(DecodePng({reinterpret_cast<const unsigned char*>(bytes.constData()),
                                         static_cast<size_t>(bytes.size())}));
}
}  // namespace

DialogStyle::DialogStyle() : QProxyStyle(QStringLiteral("Fusion")), groupFrame_(LoadGroupFrame()) {}

void DialogStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameGroupBox || groupFrame_.isNull())
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // As Fusion places it: below the title, or nearly at the top of a box
    // with neither title nor check box.
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    const int top = box && !box->isCheckable() && box->title().isEmpty()
                        ? kGroupBoxTopMargin
                        : std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                   option->fontMetrics.height()) +
                              kGroupBoxTopMargin;
    qDrawBorderPixmap(
        painter, option->rect.adjusted(0, top, 0, 0),
        QMargins(kGroupFrameMargin, kGroupFrameMargin, kGroupFrameMargin, kGroupFrameMargin),
        groupFrame_);
}

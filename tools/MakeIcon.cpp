// Draws the application icon at the sizes the resources carry. Run once when
// the design changes: MakeIcon <folder> writes quillon-16/32/48.png there.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {
QImage Draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);

    // A phone: dark body, blue screen.
    QLinearGradient body(0, 0, 0, 48);
    body.setColorAt(0, QColor(0x3a, 0x44, 0x52));
    body.setColorAt(1, QColor(0x1e, 0x24, 0x2c));
    p.setPen(QPen(QColor(0x10, 0x14, 0x18), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(6, 2, 24, 42), 4, 4);
    QLinearGradient screen(0, 6, 0, 36);
    screen.setColorAt(0, QColor(0x6c, 0xc4, 0xff));
    screen.setColorAt(1, QColor(0x1f, 0x78, 0xd1));
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRect(QRectF(9, 7, 18, 29));
    p.setBrush(QColor(0x8a, 0x94, 0xa0));
    p.drawEllipse(QPointF(18, 40), 1.8, 1.8);

    // A transfer arrow crossing out of the screen: the quill of the name.
    QPainterPath arrow;
    arrow.moveTo(20, 26);
    arrow.lineTo(34, 26);
    arrow.lineTo(34, 19);
    arrow.lineTo(46, 31);
    arrow.lineTo(34, 43);
    arrow.lineTo(34, 36);
    arrow.lineTo(20, 36);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0x1b, 0x5e, 0x20), 1.5));
    p.setBrush(QColor(0x43, 0xa0, 0x47));
    p.drawPath(arrow);
    return image;
}
}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? argv[1] : ".";
    for (int size : {16, 32, 48}) {
        const QString path = QString("%1/quillon-%2.png").arg(folder).arg(size);
        if (!Draw(size).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

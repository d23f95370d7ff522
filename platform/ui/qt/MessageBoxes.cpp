/*
 * Shows a Windows-style message box through QMessageBox and paints its icon by hand. The type
 * value is read in two masked parts: the button part picks Qt's standard buttons, and the icon
 * part picks the shape that MessageBoxIcon draws. The button that closed the box is then mapped
 * back to an ID value for the caller.
 */
#include "platform/ui/qt/MessageBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace {
// Draws a symbol ("!", "?", "i", "x") centred in `area`.
void DrawSymbol(QPainter& painter, const QRectF& area, const QString& symbol, const QColor& color,
                double scale) {
    QFont font("Liberation Serif");
    font.setBold(true);
    // Scaled from the area's height and kept at 1 or more, since Qt rejects a pixel size of zero
    // or less.
    font.setPixelSize(std::max(1, static_cast<int>(area.height() * scale)));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(area, Qt::AlignCenter, symbol);
}
}  // namespace

QPixmap MessageBoxIcon(UINT iconFlag, int size) {
    if ((iconFlag & MB_ICONMASK) == 0) return {};
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset leaves room for the outline, which is drawn half outside the shape's
    // edge. At size 32 the square is 30 wide with its centre at (16, 16).
    const QRectF square(1, 1, size - 2, size - 2);
    switch (iconFlag & MB_ICONMASK) {
        case MB_ICONHAND: {  // the stop sign: a red octagon with a white cross
            QPolygonF octagon;
            const QPointF centre = square.center();
            const double radius = square.width() / 2;
            for (int i = 0; i < 8; ++i) {
                // Corners lie 45 degrees apart; starting at 22.5 puts two of them at the same
                // height on each side of the vertical, so the octagon has a flat top and bottom
                // instead of standing on a point.
                const double angle = (22.5 + 45.0 * i) * M_PI / 180.0;
                octagon << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
            }
            painter.setPen(QPen(QColor(128, 0, 0), 1));
            painter.setBrush(QColor(204, 0, 0));
            painter.drawPolygon(octagon);
            // Half the cross's extent along each axis: at size 32 the radius is 15 and d is 6.3,
            // which keeps the round line ends inside the octagon.
            const double d = radius * 0.42;
            painter.setPen(QPen(Qt::white, std::max(2.0, size / 9.0), Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(centre + QPointF(-d, -d), centre + QPointF(d, d));
            painter.drawLine(centre + QPointF(d, -d), centre + QPointF(-d, d));
            break;
        }
        case MB_ICONEXCLAMATION: {  // the warning triangle with "!"
            QPainterPath triangle;
            triangle.moveTo(square.center().x(), square.top());
            triangle.lineTo(square.right(), square.bottom());
            triangle.lineTo(square.left(), square.bottom());
            triangle.closeSubpath();
            painter.setPen(QPen(QColor(96, 64, 0), 1));
            painter.setBrush(QColor(255, 204, 0));
            painter.drawPath(triangle);
            // The top quarter is left out so that the mark sits in the wide part of the triangle.
            // At size 32 the remaining area is 22.5 high, and the 0.6 scale gives a 13-pixel font.
            DrawSymbol(painter, square.adjusted(0, square.height() * 0.25, 0, 0), "!", Qt::black,
                       0.6);
            break;
        }
        case MB_ICONQUESTION:
        case MB_ICONASTERISK: {  // a blue disc with "?" or "i"
            painter.setPen(QPen(QColor(0, 51, 153), 1));
            painter.setBrush(QColor(0, 102, 204));
            painter.drawEllipse(square);
            const bool question = (iconFlag & MB_ICONMASK) == MB_ICONQUESTION;
            DrawSymbol(painter, square, question ? "?" : "i", Qt::white, 0.7);
            break;
        }
        // An icon value with no shape here gives a null pixmap, the same result as no icon flag,
        // so the box is shown without one.
        default:
            return {};
    }
    return pixmap;
}

int RunQtMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    UINT type) {
    // Ok is the starting value, so MB_OK and button types not listed below get a single Ok button.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MB_YESNO:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case MB_YESNOCANCEL:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), buttons, owner);
    const QPixmap icon = MessageBoxIcon(type, 32);
    if (!icon.isNull()) box.setIconPixmap(icon);
    for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
    switch (box.exec()) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            // Cancel ends up here, as does any other result; a box of type MB_OK has no cancel
            // answer, so it reports IDOK.
            return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    }
}

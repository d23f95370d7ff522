/*
 * Turns the PNG images inside an icon into Qt pixmaps, either the single closest match for a
 * requested size or all of them gathered in one QIcon.
 */
#include "platform/ui/qt/Icons.h"

#include "platform/ui/qt/PngImage.h"

QPixmap IconPixmap(HICON icon, int size) {
    if (icon == nullptr) return {};
    const ui::IconImage* best = nullptr;
    // Only a strictly closer image replaces the best one: for size 24, images of 16 and 32 are
    // both 8 away, so the first listed wins.
    for (const ui::IconImage& image : icon->images)
        if (best == nullptr || std::abs(image.size - size) < std::abs(best->size - size))
            best = &image;
    const QPixmap pixmap = best != nullptr ? QPixmap::fromImage(DecodePng(best->png)) : QPixmap();
    return pixmap.isNull() || pixmap.width() == size
               ? pixmap
               : pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QIcon ToQIcon(HICON icon) {
    QIcon qicon;
    if (icon == nullptr) return qicon;
    for (const ui::IconImage& image : icon->images) {
        const QPixmap pixmap = QPixmap::fromImage(DecodePng(image.png));
        if (!pixmap.isNull()) qicon.addPixmap(pixmap);
    }
    return qicon;
}

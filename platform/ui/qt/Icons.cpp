/*
 * Decodes the PNG images held by an icon, either the one nearest a wanted size or all that load,
 * gathered into one QIcon. A null icon gives an empty result.
 */
#include "platform/ui/qt/Icons.h"

QPixmap IconPixmap(HICON icon, int size) {
    if (icon == nullptr) return {};
    const ui::IconImage* best = nullptr;
    // The strict comparison keeps the earlier image on a tie: for size 32, a 16 listed before a 48
    // wins and is scaled up.
    for (const ui::IconImage& image : icon->images)
        if (best == nullptr || std::abs(image.size - size) < std::abs(best->size - size))
            best = &image;
    QPixmap pixmap;
    if (best != nullptr)
        pixmap.loadFromData(best->png.data(), static_cast<uint>(best->png.size()), "PNG");
    return pixmap.isNull() || pixmap.width() == size
               ? pixmap
               : pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QIcon ToQIcon(HICON icon) {
    QIcon qicon;
    if (icon == nullptr) return qicon;
    for (const ui::IconImage& image : icon->images) {
        QPixmap pixmap;
        if (pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG"))
            qicon.addPixmap(pixmap);
    }
    return qicon;
}

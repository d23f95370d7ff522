#include "platform/ui/qt/PngImage.h"

#include <png.h>

#include <memory>

namespace {
struct ImageReading {
    png_image image{};
    ImageReading() { image.version = PNG_IMAGE_VERSION; }
    ~ImageReading() { png_image_free(&image); }
    ImageReading(const ImageReading&) = delete;
    ImageReading& operator=(const ImageReading&) = delete;
};
}  // namespace

QImage DecodePng(std::span<const unsigned char> png) {
    if (png.empty()) return {};
    ImageReading reading;
    if (png_image_begin_read_from_memory(&reading.image, png.data(), png.size()) == 0) return {};
    // BGRA in memory is Qt's ARGB32 on a little-endian machine, ARGB on a
    // big-endian one; Qt's premultiplied form is what painting wants, but
    // libpng writes straight alpha.
    reading.image.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    const int width = static_cast<int>(reading.image.width);
    const int height = static_cast<int>(reading.image.height);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return {};
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return {};
    if (png_image_finish_read(&reading.image, nullptr, image.bits(),
                              static_cast<png_int_32>(image.bytesPerLine()), nullptr) == 0)
        return {};
    return image;
}

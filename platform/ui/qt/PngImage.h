#pragma once
// PNG images decoded by libpng itself. Qt's image reader, on its first use,
// lists every image format plugin installed and loads each one (and the
// libraries they need) to ask whether it reads the format, even when the
// format is named: for the few PNG images a dialog shows that is most of
// the cost of showing them.
#include <QImage>
#include <span>

// The image, or a null image when the bytes are not a PNG libpng can read.
QImage DecodePng(std::span<const unsigned char> png);

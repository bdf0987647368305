#pragma once
// Renders text as a QR code image: the UTF-8 bytes in 8-bit mode at error-correction level H, a
// quiet zone of 4 modules, scaled nearest-neighbour to exactly size × size pixels of pure black and
// white. Images are cached per text and size. Any thread (the cache is locked).
#include <QImage>
#include <QString>

namespace tovi::app {

namespace QRCode {

// A null image when the text does not fit a QR code at level H or size is not positive.
QImage image(const QString& text, int size);

} // namespace QRCode

} // namespace tovi::app

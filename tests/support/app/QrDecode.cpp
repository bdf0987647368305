/*
 * Converts any image to 8-bit grayscale, hands zbar a packed Y800 frame and returns each symbol's
 * data.
 */
#include "support/app/QrDecode.hpp"

#include <zbar.h>

namespace tovi::app::testing {

std::vector<std::string> decodeQr(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::string pixels;
    // Rows are copied one by one at the image width because QImage scanlines may be padded; zbar
    // needs them packed.
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), static_cast<std::size_t>(gray.width()));
    zbar::ImageScanner scanner;
    // Every symbol type is turned off first, then only QR is turned on.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Raw bytes, not text guessed from a legacy encoding.
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::Image zimage(static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()), "Y800", pixels.data(),
                       pixels.size());
    scanner.scan(zimage);
    std::vector<std::string> found;
    for (auto symbol = zimage.symbol_begin(); symbol != zimage.symbol_end(); ++symbol)
        found.push_back(symbol->get_data());
    return found;
}

} // namespace tovi::app::testing

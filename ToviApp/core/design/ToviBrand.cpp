/*
 * Builds the brand mark from embedded base64 PNG text, falls back to an icon resource when that
 * text does not decode, and returns the fixed brand colours. markTemplate keeps the result of
 * markFromBase64(markBase64()) in a function-local static, so the decode runs on the first call
 * only. markFromBase64 sizes a decoded image through markDisplaySize, while a fallback image keeps
 * its own pixel size.
 */
#include "core/design/ToviBrand.hpp"

#include <QFile>

namespace tovi::app {

namespace {

// 96x58 RGBA PNG: the mark.
constexpr char kMarkBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAGAAAAA6CAYAAABPjVypAAAArUlEQVR42u3bwQ2AIAxAUUZy847GCMoBD9w8iA3yftIF+mJMmlCKJC3b0SbanJtO9B2kLb9uvPx7ahZCWP7wJXyexY8DAAAAAAAAAAAAAAAAAAD+DuAUkXyKcIxLPsY5Ryefo1f8vwgAAAEAIAAABACAAAAQAAACAEAAAAgAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAADANs14dRPW+ry335+lvuNaGSGKd1ySNKsLnSg9RIXCBikAAAAASUVORK5CYII=";

// Tries the SVG resource, then the PNG. A file that exists but does not load falls through to the
// next path, and when neither loads the result is a null image.
QImage fallbackSymbol()
{
    for (const char* path : {":/icons/t.square.fill.svg", ":/icons/t.square.fill.png"}) {
        const QString name = QString::fromLatin1(path);
        if (QFile::exists(name)) {
            QImage image(name);
            if (!image.isNull())
                return image;
        }
    }
    return QImage();
}

} // namespace

const QByteArray& ToviBrand::markBase64()
{
    static const QByteArray text(kMarkBase64);
    return text;
}

QSizeF ToviBrand::markDisplaySize(QSizeF imageSize)
{
    constexpr qreal kHeight = 15;
    // Written as !(height > 0) so that a NaN height also takes the fixed size, along with zero and
    // negative heights.
    if (!(imageSize.height() > 0))
        return QSizeF(24.75, kHeight);
    // Keeps the aspect ratio at a height of 15: a 96x58 image gives 96 / 58 x 15, about 24.83
    // wide.
    return QSizeF(imageSize.width() / imageSize.height() * kHeight, kHeight);
}

BrandMark ToviBrand::markFromBase64(const QByteArray& base64)
{
    // With AbortOnBase64DecodingErrors, any invalid character makes the result false instead of
    // being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    QImage image;
    // An empty decode, data that is not a PNG, or a failed load all take the fallback below.
    if (decoded && !decoded.decoded.isEmpty() && image.loadFromData(decoded.decoded, "PNG") && !image.isNull())
        return BrandMark{image, markDisplaySize(image.size()), true};
    const QImage symbol = fallbackSymbol();
    return BrandMark{symbol, symbol.size(), false};
}

const BrandMark& ToviBrand::markTemplate()
{
    // The language makes this static's initialisation happen exactly once, even if the first calls
    // race.
    static const BrandMark mark = markFromBase64(markBase64());
    return mark;
}

// Fixed colours built from float sRGB components; they do not follow the appearance, unlike the
// Theme tokens.
QColor BrandColor::toviCanvas() { return QColor::fromRgbF(0.988f, 0.972f, 0.961f); }
QColor BrandColor::toviElev() { return QColor::fromRgbF(1, 1, 1); }
QColor BrandColor::toviAgent() { return QColor::fromRgbF(0.98f, 0.953f, 0.925f); }
QColor BrandColor::toviBorder() { return QColor::fromRgbF(0, 0, 0, 0.08f); }
QColor BrandColor::toviInk() { return QColor::fromRgbF(0.118f, 0.09f, 0.078f); }
QColor BrandColor::toviTertiary() { return QColor::fromRgbF(0.549f, 0.482f, 0.42f); }
QColor BrandColor::toviEmber() { return QColor::fromRgbF(0.847f, 0.353f, 0.235f); }
QColor BrandColor::toviEmberPressed() { return QColor::fromRgbF(0.69f, 0.263f, 0.165f); }
QColor BrandColor::toviAmber() { return QColor::fromRgbF(0.761f, 0.541f, 0.122f); }
QColor BrandColor::toviSage() { return QColor::fromRgbF(0.31f, 0.478f, 0.369f); }
QColor BrandColor::toviRose() { return QColor::fromRgbF(0.702f, 0.275f, 0.29f); }

} // namespace tovi::app

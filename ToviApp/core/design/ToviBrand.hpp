#pragma once
// The brand assets that do not follow the appearance: the mark (a heavy black "T" on transparent,
// 96x58 pixels, drawn as a template the tray icon and TMark tint) and the fixed brand colours.
// Created once on first use; GUI thread.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSizeF>

namespace tovi::app {

struct BrandMark {
    QImage image;
    QSizeF size;             // display size in device-independent pixels
    bool isTemplate = false; // black artwork whose alpha the caller tints
};

class ToviBrand {
public:
    // The mark, made from the embedded PNG once.
    static const BrandMark& markTemplate();

    // The mark from base64 PNG text: a template sized by markDisplaySize(); when the text or the
    // image does not decode, the icon set's "t.square.fill" as it is (not resized, not a
    // template), else an empty image.
    static BrandMark markFromBase64(const QByteArray& base64);
    // 15 high; width = image width / image height x 15, or 24.75 when the height is not positive.
    static QSizeF markDisplaySize(QSizeF imageSize);
    static const QByteArray& markBase64();
};

// The fixed brand colours (sRGB, from their float components).
class BrandColor {
public:
    static QColor toviCanvas();
    static QColor toviElev();
    static QColor toviAgent();
    static QColor toviBorder(); // black at 8 %
    static QColor toviInk();
    static QColor toviTertiary();
    static QColor toviEmber();
    static QColor toviEmberPressed();
    static QColor toviAmber();
    static QColor toviSage();
    static QColor toviRose();
};

} // namespace tovi::app

#pragma once
// The windows' font tokens. Sizes are device-independent pixels (QFont::setPixelSize; a fractional
// size goes through points at the screen's logical DPI, so it too stays in pixels); medium is
// weight 500, semibold 600, light 300. "System font" is the desktop's general font and
// "monospaced" its fixed font (QFontDatabase::systemFont); tests pin both to DejaVu Sans and
// DejaVu Sans Mono with setFamiliesForTesting. Each token is built once, on first use, on the GUI
// thread; setFamiliesForTesting rebuilds them.
#include <QFont>
#include <QString>

namespace tovi::app {

class Font {
public:
    static const QFont& displayStat(); // 28 medium, digits of equal width
    static const QFont& windowTitle(); // 20 semibold
    static const QFont& cardTitle();   // 13 semibold
    static const QFont& tBody();       // 13
    static const QFont& tSecondary();  // 12
    static const QFont& tCaption();    // 11
    static const QFont& microLabel();  // 10 semibold
    static const QFont& monoMeta();    // 11 monospaced
    static const QFont& monoBody();    // 12 monospaced
    static const QFont& otp();         // 34 medium monospaced
    static const QFont& buttonLabel(); // 13 medium

    // The system font at `pixelSize` and `weight`; the components' one-off sizes use it.
    static QFont system(double pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont monospaced(double pixelSize, QFont::Weight weight = QFont::Normal);
    // The system font at `pixelSize` in a family whose digits all have one width: the general
    // family when its digits already do, else the fixed family.
    static QFont withTabularDigits(double pixelSize, QFont::Weight weight = QFont::Normal);

    // Test seams, defined in test builds only (TOVI_TEST_BUILD). Empty strings return to the
    // desktop's fonts.
    static void setFamiliesForTesting(const QString& general, const QString& fixed);
    // Every size above times `factor` (1 is the tokens' own sizes); the tokens are rebuilt.
    static void setScaleForTesting(double factor);
};

} // namespace tovi::app

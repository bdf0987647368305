/*
 * Builds the font tokens from the desktop's general and fixed system fonts, optionally overridden
 * in tests. Function-local statics hold the overrides, the scale factor, the base fonts and the
 * built tokens. baseFonts() and tokens() fill their stores on first call, and the test setters
 * reset the stores so the next access rebuilds them. sized() applies the scale and chooses pixel
 * or point sizing. Whether the general font has equal-width digits is measured once per base font.
 */
#include "core/design/Font.hpp"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <cmath>
#include <memory>
#include <optional>

namespace tovi::app {
namespace {

struct Families {
    QString general;
    QString fixed;
};

Families& overrides()
{
    static Families families;
    return families;
}

double& scale()
{
    static double factor = 1.0;
    return factor;
}

QFont makeBase(QFontDatabase::SystemFont which, const QString& overrideFamily)
{
    QFont font = QFontDatabase::systemFont(which);
    // An empty override keeps the desktop's family.
    if (!overrideFamily.isEmpty())
        font.setFamilies(QStringList{overrideFamily});
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The desktop's two fonts, asked once (and again after setFamiliesForTesting).
struct BaseFonts {
    QFont general;
    QFont fixed;
    bool generalDigitsTabular = false;
};

std::optional<BaseFonts>& baseStore()
{
    static std::optional<BaseFonts> fonts;
    return fonts;
}

// Declared ahead because baseFonts() calls it before its definition.
bool digitsHaveOneWidth(const QFont& font);

const BaseFonts& baseFonts()
{
    std::optional<BaseFonts>& store = baseStore();
    if (!store) {
        BaseFonts fonts{makeBase(QFontDatabase::GeneralFont, overrides().general),
                        makeBase(QFontDatabase::FixedFont, overrides().fixed), false};
        QFont probe = fonts.general;
        // Measured at 28 px, the size of displayStat, the token that needs equal-width digits.
        probe.setPixelSize(28);
        fonts.generalDigitsTabular = digitsHaveOneWidth(probe);
        store = std::move(fonts);
    }
    return *store;
}

// The dots per inch Qt turns a font's points into pixels with: the primary screen's logical DPI
// (QT_FONT_DPI, the desktop's font scaling), 96 before any screen exists.
double pointsToPixelsDpi()
{
    // With AA_Use96Dpi set, Qt converts points at 96 DPI whatever the screen says.
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}

QFont sized(QFont font, double pixelSize, QFont::Weight weight)
{
    // setPixelSize takes whole pixels; every token size is whole, the odd 12.5 goes through points,
    // converted with the DPI Qt converts them back with, so it lands on the same device-independent
    // pixels whatever the screen's font DPI.
    pixelSize *= scale();
    // Example: 12.5 at 96 DPI becomes 9.375 pt and at 120 DPI 7.5 pt, both 12.5 px again; with a
    // scale of 2 it becomes 25 and is set as whole pixels.
    if (pixelSize == std::floor(pixelSize))
        font.setPixelSize(int(pixelSize));
    else
        font.setPointSizeF(pixelSize * 72.0 / pointsToPixelsDpi());
    font.setWeight(weight);
    return font;
}

bool digitsHaveOneWidth(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char c = '1'; c <= '9'; ++c) {
        // A 0.01 px tolerance absorbs floating-point noise in the advances.
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(c)) - width) > 0.01)
            return false;
    }
    return true;
}

struct Tokens {
    QFont displayStat, windowTitle, cardTitle, tBody, tSecondary, tCaption, microLabel, monoMeta, monoBody, otp,
        buttonLabel;
};

std::unique_ptr<Tokens>& tokenStore()
{
    static std::unique_ptr<Tokens> tokens;
    return tokens;
}

const Tokens& tokens()
{
    std::unique_ptr<Tokens>& store = tokenStore();
    if (!store) {
        // The initialiser is positional, so its order must match the Tokens fields and the
        // header's sizes.
        store = std::make_unique<Tokens>(Tokens{
            Font::withTabularDigits(28, QFont::Medium),
            Font::system(20, QFont::DemiBold),
            Font::system(13, QFont::DemiBold),
            Font::system(13),
            Font::system(12),
            Font::system(11),
            Font::system(10, QFont::DemiBold),
            Font::monospaced(11),
            Font::monospaced(12),
            Font::monospaced(34, QFont::Medium),
            Font::system(13, QFont::Medium),
        });
    }
    return *store;
}

} // namespace

QFont Font::system(double pixelSize, QFont::Weight weight) { return sized(baseFonts().general, pixelSize, weight); }

QFont Font::monospaced(double pixelSize, QFont::Weight weight)
{
    QFont font = sized(baseFonts().fixed, pixelSize, weight);
    // The monospace hint steers font matching towards a fixed-width fallback when the family
    // cannot be found.
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont Font::withTabularDigits(double pixelSize, QFont::Weight weight)
{
    // The choice is fixed when the base fonts are first built.
    return baseFonts().generalDigitsTabular ? system(pixelSize, weight) : monospaced(pixelSize, weight);
}

#ifdef TOVI_TEST_BUILD
void Font::setFamiliesForTesting(const QString& general, const QString& fixed)
{
    overrides() = Families{general, fixed};
    // Both stores go: the base fonts must be queried again with the new families, and the tokens
    // hold copies of the old base fonts.
    baseStore().reset();
    tokenStore().reset();
}

void Font::setScaleForTesting(double factor)
{
    scale() = factor;
    // The base fonts stay, since the scale is only applied in sized().
    tokenStore().reset();
}
#endif

// These references point into the token store and no longer hold after a test setter resets it.
const QFont& Font::displayStat() { return tokens().displayStat; }
const QFont& Font::windowTitle() { return tokens().windowTitle; }
const QFont& Font::cardTitle() { return tokens().cardTitle; }
const QFont& Font::tBody() { return tokens().tBody; }
const QFont& Font::tSecondary() { return tokens().tSecondary; }
const QFont& Font::tCaption() { return tokens().tCaption; }
const QFont& Font::microLabel() { return tokens().microLabel; }
const QFont& Font::monoMeta() { return tokens().monoMeta; }
const QFont& Font::monoBody() { return tokens().monoBody; }
const QFont& Font::otp() { return tokens().otp; }
const QFont& Font::buttonLabel() { return tokens().buttonLabel; }

} // namespace tovi::app

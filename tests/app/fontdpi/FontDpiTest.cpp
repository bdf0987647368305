// The font tokens on a desktop whose font DPI is not 96 (QT_FONT_DPI=120 with scaling off, set by
// CTest before the program starts): every size stays in device-independent pixels, the fractional
// ones too, so texts of whole and fractional sizes keep their proportions.
#include "core/design/Font.hpp"
#include "support/app/FitCheck.hpp"

#include <QFontInfo>

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>

namespace tovi::app {
namespace {

class FontAtDpi120 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Font::setFamiliesForTesting(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"));
    }
    static void TearDownTestSuite() { Font::setFamiliesForTesting(QString(), QString()); }

    // The pixels a font is drawn at, from whichever of pixels or points it was given in.
    static double drawnPixels(const QFont& font)
    {
        if (font.pixelSize() > 0)
            return font.pixelSize();
        return font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
    }
};

TEST_F(FontAtDpi120, TheScreenReportsTheDesktopsFontDpi)
{
    ASSERT_EQ(qgetenv("QT_FONT_DPI"), QByteArray("120")) << "run through CTest, which sets the environment";
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_DOUBLE_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 120.0);
}

TEST_F(FontAtDpi120, EveryTokenKeepsItsPixelSize)
{
    struct Case {
        const char* name;
        QFont font;
        double pixels;
    };
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        const Case kCases[] = {
            {"displayStat", Font::displayStat(), 28},
            {"windowTitle", Font::windowTitle(), 20},
            {"cardTitle", Font::cardTitle(), 13},
            {"tBody", Font::tBody(), 13},
            {"tSecondary", Font::tSecondary(), 12},
            {"tCaption", Font::tCaption(), 11},
            {"microLabel", Font::microLabel(), 10},
            {"monoMeta", Font::monoMeta(), 11},
            {"monoBody", Font::monoBody(), 12},
            {"otp", Font::otp(), 34},
            {"buttonLabel", Font::buttonLabel(), 13},
            {"system 12.5 (sidebar rows, usage names)", Font::system(12.5, QFont::Medium), 12.5},
            {"monospaced 12.5", Font::monospaced(12.5), 12.5},
            {"tabular digits 22", Font::withTabularDigits(22, QFont::Medium), 22},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(QStringLiteral("%1 x%2").arg(QString::fromUtf8(c.name)).arg(scale).toStdString());
            const double want = c.pixels * scale;
            EXPECT_NEAR(drawnPixels(c.font), want, 1e-6);
            // What the font engine resolves to: the same pixels, rounded as Qt rounds them.
            EXPECT_LE(std::abs(QFontInfo(c.font).pixelSize() - want), 0.5 + 1e-6);
        }
    }
}

} // namespace
} // namespace tovi::app

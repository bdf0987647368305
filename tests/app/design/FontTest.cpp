/*
 * Checks the Font tokens: pixel sizes, numeric weights, resolved families, digit widths and
 * caching. SetUp pins the DejaVu families, and TearDown passes empty families to undo the pin for
 * later tests.
 */
#include "core/design/Font.hpp"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using tovi::app::Font;

class FontTokens : public ::testing::Test {
protected:
    void SetUp() override
    {
        Font::setFamiliesForTesting(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"));
    }
    void TearDown() override { Font::setFamiliesForTesting(QString(), QString()); }
};

TEST_F(FontTokens, SizesAreDeviceIndependentPixelsAndWeightsAreNumeric)
{
    struct Case {
        const char* name;
        // Holds a reference, since the tokens are returned by reference and shared, as the last
        // test shows.
        const QFont& font;
        int pixels;
        int weight;
        bool mono;
    };
    const Case kCases[] = {
        {"displayStat", Font::displayStat(), 28, 500, false}, {"windowTitle", Font::windowTitle(), 20, 600, false},
        {"cardTitle", Font::cardTitle(), 13, 600, false},     {"tBody", Font::tBody(), 13, 400, false},
        {"tSecondary", Font::tSecondary(), 12, 400, false},   {"tCaption", Font::tCaption(), 11, 400, false},
        {"microLabel", Font::microLabel(), 10, 600, false},   {"monoMeta", Font::monoMeta(), 11, 400, true},
        {"monoBody", Font::monoBody(), 12, 400, true},        {"otp", Font::otp(), 34, 500, true},
        {"buttonLabel", Font::buttonLabel(), 13, 500, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.font.pixelSize(), c.pixels);
        EXPECT_EQ(int(c.font.weight()), c.weight);
        // QFontInfo reports the family actually resolved, so this fails when DejaVu is not
        // installed.
        EXPECT_EQ(QFontInfo(c.font).family(), c.mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    }
}

TEST_F(FontTokens, DisplayStatDigitsHaveOneWidth)
{
    const QFontMetricsF metrics(Font::displayStat());
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    // Each digit 1 to 9 must have the same advance as 0.
    for (char c = '1'; c <= '9'; ++c)
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(c)), zero) << c;
}

TEST_F(FontTokens, TokensAreBuiltOnceAndSharedUntilTheFamiliesChange)
{
    const QFont* first = &Font::tBody();
    // The same address on a second call shows that the token is built once. After the families
    // change, tBody resolves to the new serif family.
    EXPECT_EQ(&Font::tBody(), first);
    Font::setFamiliesForTesting(QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(QFontInfo(Font::tBody()).family(), QStringLiteral("DejaVu Serif"));
}

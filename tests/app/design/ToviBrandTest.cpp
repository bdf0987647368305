/*
 * Checks ToviBrand's embedded mark image, the rule that scales a mark to a display height of 15,
 * decoding a mark from base64 PNG data, and the BrandColor values. A mark that decodes is flagged
 * as a template and given the scaled display size. Input that does not decode keeps its own image
 * size and is not flagged as a template.
 */
#include "core/design/ToviBrand.hpp"

#include "support/app/Screenshot.hpp"

#include <gtest/gtest.h>

#include <QBuffer>

namespace tovi::app {
namespace {

// Builds a black PNG of the given size and returns it as base64 text, giving markFromBase64 valid
// input of known dimensions.
QByteArray pngBase64(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}

TEST(ToviBrand, EmbeddedMarkIsABlackTOnTransparentShownFifteenHigh)
{
    const BrandMark& mark = ToviBrand::markTemplate();
    ASSERT_FALSE(mark.image.isNull());
    EXPECT_TRUE(mark.isTemplate);
    // Shown at height 15, 96 by 58 pixels give a width of 96 / 58 * 15, about 24.83.
    EXPECT_EQ(mark.image.size(), QSize(96, 58));
    EXPECT_TRUE(mark.image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(mark.image.pixel(0, 0)), 0);             // transparent corner
    EXPECT_EQ(mark.image.pixel(48, 30), qRgba(0, 0, 0, 255)); // the stem
    EXPECT_EQ(mark.image.pixel(20, 10), qRgba(0, 0, 0, 255)); // the bar
    EXPECT_EQ(qAlpha(mark.image.pixel(20, 40)), 0);           // beside the stem
    EXPECT_NEAR(mark.size.width(), 24.83, 0.01);
    EXPECT_EQ(mark.size.height(), 15);
    // Scaled up four times so the screenshot is easy to inspect.
    tovi::app::testing::saveScreenshot(mark.image.scaled(mark.image.size() * 4), QStringLiteral("foundation"),
                                       QStringLiteral("brand-mark"));
}

TEST(ToviBrand, DisplaySizeRule)
{
    struct Case {
        const char* name;
        QSizeF image;
        QSizeF want;
    };
    // Height is always 15 and width keeps the aspect ratio, so 30 by 30 gives 15 by 15. A zero or
    // negative height gives a width of 24.75.
    const Case kCases[] = {
        {"mark", {96, 58}, {96.0 / 58 * 15, 15}},
        {"square", {30, 30}, {15, 15}},
        {"zero height", {96, 0}, {24.75, 15}},
        {"negative height", {96, -3}, {24.75, 15}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QSizeF size = ToviBrand::markDisplaySize(c.image);
        EXPECT_NEAR(size.width(), c.want.width(), 1e-9);
        EXPECT_EQ(size.height(), c.want.height());
    }
}

TEST(ToviBrand, UndecodableDataFallsBackUnresizedAndNotATemplate)
{
    // Three inputs that do not decode to an image. Empty input is among them.
    for (const QByteArray& text : {QByteArray("not base64 !!"), QByteArray("aGVsbG8="), QByteArray()}) {
        SCOPED_TRACE(text.toStdString());
        const BrandMark mark = ToviBrand::markFromBase64(text);
        EXPECT_FALSE(mark.isTemplate);
        EXPECT_EQ(mark.size, QSizeF(mark.image.size()));
    }
    const BrandMark other = ToviBrand::markFromBase64(pngBase64({40, 20}));
    EXPECT_TRUE(other.isTemplate);
    // 40 by 20 at height 15 gives width 40 / 20 * 15 = 30.
    EXPECT_EQ(other.size, QSizeF(30, 15));
}

TEST(BrandColor, ComponentsGiveTheListedHexValues)
{
    struct Case {
        const char* name;
        QColor color;
        const char* hex;
    };
    const Case kCases[] = {
        {"canvas", BrandColor::toviCanvas(), "#fcf8f5"},
        {"elev", BrandColor::toviElev(), "#ffffff"},
        {"agent", BrandColor::toviAgent(), "#faf3ec"},
        {"ink", BrandColor::toviInk(), "#1e1714"},
        {"tertiary", BrandColor::toviTertiary(), "#8c7b6b"},
        {"ember", BrandColor::toviEmber(), "#d85a3c"},
        {"emberPressed", BrandColor::toviEmberPressed(), "#b0432a"},
        {"amber", BrandColor::toviAmber(), "#c28a1f"},
        {"sage", BrandColor::toviSage(), "#4f7a5e"},
        {"rose", BrandColor::toviRose(), "#b3464a"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.name(), QString::fromLatin1(c.hex));
        EXPECT_EQ(c.color.alpha(), 255);
    }
    const QColor border = BrandColor::toviBorder();
    EXPECT_EQ(border.name(), QStringLiteral("#000000"));
    // The 0.002 tolerance allows for alpha stored in 8 bits, where 0.08 is not exact.
    EXPECT_NEAR(border.alphaF(), 0.08, 0.002);
}

} // namespace
} // namespace tovi::app

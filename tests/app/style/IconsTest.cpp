/*
 * Tests the icon catalogue. Every name in symbolNames() must map to a resource SVG that parses and
 * draws more than ten opaque pixels. The names the components use must all be listed. A pixmap
 * must be drawn in the single tint passed to it, and an unknown name must draw a placeholder. The
 * opaquePixels() helper does all the pixel counting.
 */
#include "widgets/style/Icons.hpp"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

using tovi::app::Icons;

namespace {

// Pixels at least half covered; `colour` gets one fully covered pixel's colour.
int opaquePixels(const QImage& image, QRgb* colour = nullptr)
{
    // A pixel counts when its alpha is at least 128. `colour` ends up holding the last fully
    // opaque pixel in row order and is left unchanged if there is none.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) >= 128)
                ++count;
            if (qAlpha(p) == 255) {
                if (colour)
                    *colour = p;
            }
        }
    }
    return count;
}

} // namespace

TEST(Icons, EveryListedSymbolResolvesToAValidSvg)
{
    ASSERT_FALSE(Icons::symbolNames().isEmpty());
    for (const QString& name : Icons::symbolNames()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Icons::resourcePath(name);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid());
        // More than ten opaque pixels at 24 px rules out an icon that renders blank.
        EXPECT_GT(opaquePixels(Icons::pixmap(name, 24, Qt::black).toImage()), 10);
    }
}

TEST(Icons, SymbolsTheComponentsNameAreListed)
{
    for (const char* name : {"checkmark.circle.fill", "circle.dotted", "exclamationmark.circle.fill", "note.text",
                             "magnifyingglass", "clock.arrow.circlepath", "shippingbox", "chart.bar", "folder", "cpu",
                             "trash", "arrow.up.right.square", "square.grid.2x2", "iphone", "candybarphone"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Icons::symbolNames().contains(QString::fromLatin1(name)));
    }
}

TEST(Icons, DrawnInOneTint)
{
    // If no pixel is fully opaque, `colour` stays 0 and the comparison below fails.
    QRgb colour = 0;
    const QImage image = Icons::pixmap(QStringLiteral("checkmark.circle.fill"), 32, QColor(0x4F, 0x7A, 0x5E)).toImage();
    EXPECT_GT(opaquePixels(image, &colour), 100);
    // A fully covered pixel equal to the tint shows that the icon is recoloured, not drawn in its
    // own colours.
    EXPECT_EQ(QColor::fromRgba(colour), QColor(0x4F, 0x7A, 0x5E));
}

TEST(Icons, UnknownNameDrawsAPlaceholderNotNothing)
{
    // has() reports the name as unknown, yet pixmap() still draws something.
    EXPECT_FALSE(Icons::has(QStringLiteral("no.such.symbol")));
    EXPECT_GT(opaquePixels(Icons::pixmap(QStringLiteral("no.such.symbol"), 24, Qt::black).toImage()), 10);
}

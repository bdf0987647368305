/*
 * Checks that QRCode::image turns text into a square, pure black-and-white image of the requested
 * side that a QR decoder reads back unchanged. It also checks that the function returns a null
 * image when the text is too long or the side is zero. Repeated calls with the same text and side
 * must hand back the same image, while a different side gives a new one. Each test calls the
 * function directly and then checks the result with onlyBlackAndWhite and testing::decodeQr.
 */
#include "core/pairing/QRCode.hpp"

#include "support/app/QrDecode.hpp"
#include "support/app/Screenshot.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// Scans every pixel and returns false at the first one that is neither pure black nor pure white,
// so any grey from scaling or smoothing fails the check.
bool onlyBlackAndWhite(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 255, 255))
                return false;
        }
    }
    return true;
}

TEST(QRCode, PairingTextDecodesBackExactly)
{
    const QString text = QStringLiteral(R"({"host":"Ann’s PC","issued":1712345678901,"token":"0123456789abcdef)"
                                        R"(0123456789abcdef01234567","url":"http:\/\/192.168.1.20:9876","v":1})");
    const QImage image = QRCode::image(text, 200);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 200));
    EXPECT_TRUE(onlyBlackAndWhite(image));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)); // quiet zone
    EXPECT_EQ(testing::decodeQr(image), std::vector<std::string>{text.toStdString()});
    testing::saveScreenshot(image, QStringLiteral("pairing"), QStringLiteral("qr-200"));
}

TEST(QRCode, LongTextDecodesAtALargerSize)
{
    QString text;
    // Appends numbered pieces until the text reaches at least 600 characters; the last piece can
    // overshoot, so the truncate below trims it to exactly 600.
    while (text.size() < 600)
        text += QStringLiteral("pairing-%1/").arg(text.size());
    text.truncate(600);
    const QImage image = QRCode::image(text, 400);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(400, 400));
    EXPECT_TRUE(onlyBlackAndWhite(image));
    EXPECT_EQ(testing::decodeQr(image), std::vector<std::string>{text.toStdString()});
}

TEST(QRCode, TextBeyondLevelHGivesNoImage)
{
    EXPECT_TRUE(QRCode::image(QString(1300, QLatin1Char('x')), 200).isNull());
    EXPECT_TRUE(QRCode::image(QStringLiteral("fits"), 0).isNull());
}

TEST(QRCode, SameTextAndSizeReuseTheImage)
{
    const QImage first = QRCode::image(QStringLiteral("cache me"), 120);
    const QImage second = QRCode::image(QStringLiteral("cache me"), 120);
    // Equal cache keys mean the second call returned the same shared image data rather than a new
    // render; the call below with side 140 must not reuse that entry.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_NE(QRCode::image(QStringLiteral("cache me"), 140).cacheKey(), first.cacheKey());
}

} // namespace
} // namespace tovi::app

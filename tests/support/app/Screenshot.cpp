/*
 * Saves screenshots under the test build folder and compares images pixel by pixel; both
 * saveScreenshot overloads end in the image one, which builds its path through screenshotFolder.
 */
#include "support/app/Screenshot.hpp"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdlib>

namespace tovi::app::testing {

QString screenshotFolder(const QString& area)
{
    // The build folder macro is a string literal joined to this one at compile time; a folder that
    // cannot be made shows up as an empty path from saveScreenshot.
    const QString folder = QStringLiteral(TOVI_APP_TEST_BINARY_DIR "/screenshots/") + area;
    QDir().mkpath(folder);
    return folder;
}

QString saveScreenshot(const QImage& image, const QString& area, const QString& name)
{
    const QString path = screenshotFolder(area) + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}

QString saveScreenshot(QWidget& widget, const QString& area, const QString& name)
{
    if (!widget.isVisible())
        widget.ensurePolished();
    widget.adjustSize();
    // Lets pending layout and resize events run so the grab sees the adjusted size.
    QApplication::processEvents();
    return saveScreenshot(widget.grab().toImage(), area, name);
}

QString ImageComparison::describe() const
{
    if (!sameSize)
        return QStringLiteral("sizes differ");
    return QStringLiteral("%1 pixels differ, largest channel difference %2").arg(differingPixels).arg(maxChannelDelta);
}

ImageComparison compareImages(const QImage& actual, const QImage& expected, int channelTolerance, double allowedFraction)
{
    ImageComparison result;
    result.sameSize = actual.size() == expected.size();
    if (!result.sameSize)
        return result;
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = rowA[x];
            const QRgb pb = rowB[x];
            // A pixel's difference is its worst channel: (10,20,30,255) against (10,40,30,255)
            // gives 20, which counts as differing at the default tolerance of 16.
            const int delta = std::max({std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                                        std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb))});
            result.maxChannelDelta = std::max(result.maxChannelDelta, delta);
            if (delta > channelTolerance)
                ++result.differingPixels;
        }
    }
    // Counted in 64 bits so width times height cannot overflow; at the defaults a 100×100 image
    // may have 50 differing pixels, and two empty images match.
    const qint64 total = qint64(a.width()) * a.height();
    result.matches = total == 0 || double(result.differingPixels) <= allowedFraction * double(total);
    return result;
}

} // namespace tovi::app::testing

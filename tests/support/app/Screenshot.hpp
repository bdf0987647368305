#pragma once
// Screenshots that a person can open after a test run, and a tolerant image comparison for tests
// that check what was drawn. Files go to <build>/screenshots/<area>/<name>.png.
#include <QImage>
#include <QString>

class QWidget;

namespace tovi::app::testing {

// The folder of an area's screenshots, created on demand.
QString screenshotFolder(const QString& area);
// Grabs the widget (shown or not; layouts are settled first) and saves it. Returns the file's path,
// empty when it could not be written.
QString saveScreenshot(QWidget& widget, const QString& area, const QString& name);
QString saveScreenshot(const QImage& image, const QString& area, const QString& name);

struct ImageComparison {
    bool sameSize = false;
    qint64 differingPixels = 0; // pixels with any channel off by more than the tolerance
    int maxChannelDelta = 0;    // largest difference of one channel (0-255) seen
    bool matches = false;
    QString describe() const; // for a failure message
};

// Compares two images channel by channel (ARGB32, premultiplied alpha undone): a pixel differs
// when one channel is off by more than `channelTolerance`; the images match when they have the
// same size and at most `allowedFraction` of the pixels differ (antialiasing and font hinting
// vary between machines).
ImageComparison compareImages(const QImage& actual, const QImage& expected, int channelTolerance = 16,
                              double allowedFraction = 0.005);

} // namespace tovi::app::testing

/*
 * Checks that a hairline divider covers exactly one device pixel: one logical pixel thick at scale
 * one, half a logical pixel at scale two. Qt reads QT_SCALE_FACTOR when the application starts, so
 * the scale-two case reruns this same test binary as a child process with that variable set. The
 * TOVI_HAIRLINE_CHILD variable sends the child into the checking branch. Any failure in the child
 * surfaces through the parent's check on the child's exit code.
 */
#include "app/design/DesignFixture.hpp"

#include "widgets/design/HairlineDivider.hpp"

#include <QCoreApplication>
#include <QProcess>

using namespace tovi::app;
using tovi::app::testing::DesignTest;

namespace {

// Device-pixel rows of a band 4 pixels above to 4 below `divider` in which its middle differs
// from the band's first row (the canvas).
int paintedRows(QWidget* window, QWidget* divider)
{
    // The band is 9 logical rows tall, so at a pixel ratio of 2 the grabbed image holds 18 device
    // rows; counting rows in the image counts device pixels, not logical ones.
    const QImage image = window->grab(QRect(divider->x(), divider->y() - 4, divider->width(), 9)).toImage();
    int rows = 0;
    // Pixel (0, 0) lies 4 rows above the divider, so it is always the canvas colour and serves as
    // the reference for every row.
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        rows += image.pixel(image.width() / 2, y) != background ? 1 : 0;
    return rows;
}

} // namespace

using Hairline = DesignTest;

TEST_F(Hairline, OnePixelAtScaleOne)
{
    auto* divider = new HairlineDivider(false);
    QWidget* window = host(divider, QSize(100, 1));
    EXPECT_DOUBLE_EQ(divider->thickness(), 1.0);
    EXPECT_EQ(paintedRows(window, divider), 1);
    auto* vertical = new HairlineDivider(true);
    host(vertical, QSize(1, 50));
    EXPECT_EQ(vertical->width(), 1);
    EXPECT_EQ(vertical->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

// Runs itself again under QT_SCALE_FACTOR=2, where the same divider is half a pixel: one device pixel.
TEST_F(Hairline, HalfAPixelAtScaleTwo)
{
    // Only the child process takes this branch; the parent falls through and spawns the child.
    if (qgetenv("TOVI_HAIRLINE_CHILD") == "1") {
        auto* divider = new HairlineDivider(false);
        QWidget* window = host(divider, QSize(100, 1));
        // Confirms that the environment variable actually took effect, so a pass below is not just
        // a scale-one run.
        EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), 2.0);
        // Half a logical pixel times a ratio of 2 gives the expected single device row.
        EXPECT_DOUBLE_EQ(divider->thickness(), 0.5);
        EXPECT_EQ(paintedRows(window, divider), 1);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("TOVI_HAIRLINE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter runs only this test in the child, which takes the branch above and returns, so
    // the child never spawns another child.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=Hairline.HalfAPixelAtScaleTwo")});
    // The child gets 60 seconds; a hang fails here rather than blocking the suite.
    ASSERT_TRUE(child.waitForFinished(60'000));
    // With merged channels, readAll returns the child's whole gtest output, which is printed only
    // when the exit code is non-zero.
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

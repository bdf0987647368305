// The application style's own drawing: scroll bars 8 wide without arrow buttons, a transparent
// track and a Theme-coloured handle (lighter while hovered), a menu bar in the canvas colour, and
// dialog buttons without icons, in both appearances.
#include "widgets/style/ToviStyle.hpp"

#include "core/design/Theme.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// `colour` laid over `ground`, as the screen shows it.
QColor over(const QColor& ground, const QColor& colour)
{
    // The default SourceOver blend over an opaque ground gives the opaque colour a translucent
    // Theme colour shows on screen.
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.fillRect(0, 0, 1, 1, colour);
    painter.end();
    return image.pixelColor(0, 0);
}

// A tolerance of 2 per channel absorbs blending round-off; alpha is not compared.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The appearance is process-wide, so it is reset to light on every exit from the test, including
// an early ASSERT, to keep later tests from inheriting dark.
struct AppearanceGuard {
    ~AppearanceGuard() { ThemeScope::setProcessAppearance(QStringLiteral("light")); }
};

TEST(ToviStyle, ScrollBarIsEightWideWithoutArrowsOnATransparentTrack)
{
    AppearanceGuard guard;
    ToviStyle style;
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        QScrollBar bar(Qt::Vertical);
        bar.setStyle(&style);
        bar.setRange(0, 100);
        bar.setPageStep(25);
        bar.resize(bar.sizeHint().width(), 200);
        EXPECT_EQ(bar.sizeHint().width(), ToviStyle::kScrollBarExtent);

        // The option is filled by hand to match the bar: range 0 to 100, page step 25, position 0.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = 100;
        option.pageStep = 25;
        option.sliderPosition = 0;
        option.rect = bar.rect();
        // Empty rectangles for both line sub-controls mean no arrow buttons are laid out.
        for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, arrow, &bar).isEmpty());
        const QRect handle = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        EXPECT_EQ(handle.top(), 0);
        // Handle length is track × page / (range + page): 200 × 25 / 125 = 40 px, starting at 0
        // because the position is 0 and no arrow sits above it.
        EXPECT_EQ(handle.height(), 200 * 25 / 125);

        const QColor canvas = Theme::canvas.resolve(QString::fromLatin1(appearance));
        const auto draw = [&](QStyle::State extra) {
            QImage image(bar.size(), QImage::Format_ARGB32);
            image.fill(canvas);
            QPainter painter(&image);
            QStyleOptionSlider o = option;
            o.state |= extra;
            // Hover is reported as both the MouseOver state and the slider being the active
            // sub-control.
            o.activeSubControls = extra.testFlag(QStyle::State_MouseOver) ? QStyle::SC_ScrollBarSlider : QStyle::SC_None;
            style.drawComplexControl(QStyle::CC_ScrollBar, &o, &painter, &bar);
            painter.end();
            return image;
        };
        const QImage resting = draw({});
        // x = 4 lies inside the 8 px bar, and y is the handle's centre, 20.
        const QPoint inHandle(4, handle.center().y());
        EXPECT_TRUE(near(resting.pixelColor(inHandle),
                         over(canvas, Theme::hairlineStrong.resolve(QString::fromLatin1(appearance)))))
            << resting.pixelColor(inHandle).name().toStdString();
        // y = 180 lies below the 40 px handle, so an exact canvas colour there shows the track
        // paints nothing.
        EXPECT_EQ(resting.pixelColor(4, 180), canvas); // the track lets the canvas through
        const QImage hovered = draw(QStyle::State_MouseOver);
        EXPECT_TRUE(near(hovered.pixelColor(inHandle),
                         over(canvas, Theme::textTertiary.resolve(QString::fromLatin1(appearance)))))
            << hovered.pixelColor(inHandle).name().toStdString();
    }
}

TEST(ToviStyle, MenuBarIsCanvasWithPrimaryTextInEitherAppearance)
{
    AppearanceGuard guard;
    ToviStyle style;
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        QMenuBar bar;
        bar.setStyle(&style);
        bar.addMenu(QStringLiteral("Go"));
        bar.resize(300, bar.sizeHint().height());
        const QImage image = bar.grab().toImage();
        const QColor canvas = Theme::canvas.resolve(QString::fromLatin1(appearance));
        // Both the far right, past the single "Go" item, and the top-left corner must show the
        // canvas colour.
        EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() / 2), canvas);
        EXPECT_EQ(image.pixelColor(1, 1), canvas);
        // Somewhere in the item, the text's own colour.
        const QColor text = Theme::textPrimary.resolve(QString::fromLatin1(appearance));
        bool found = false;
        // The "Go" item sits at the left, so the first 60 columns are searched for a pixel close
        // to the primary text colour.
        for (int x = 0; x < 60 && !found; ++x)
            for (int y = 0; y < image.height() && !found; ++y)
                found = near(image.pixelColor(x, y), text);
        EXPECT_TRUE(found);
    }
}

TEST(ToviStyle, DialogButtonsCarryNoIcons)
{
    ToviStyle style;
    EXPECT_EQ(style.styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    // An extent of 8 matches kScrollBarExtent, which the scroll bar test checks against the size
    // hint.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent), 8);
}

} // namespace
} // namespace tovi::app

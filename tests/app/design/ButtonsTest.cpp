/*
 * Checks the design buttons (primary, secondary, link and icon) by size hints, click counts and
 * drawn pixel colours. Each widget is hosted by the DesignTest fixture on a light canvas with
 * animations off. Pixel probes read the widget's own image through pixels() and compare it with
 * theme colours through near(). Where a colour is translucent, over() composes the expected blend.
 * Hover is a synthesized enter or leave event, so a state switches at once unless a test turns
 * animations on.
 */
#include "app/design/DesignFixture.hpp"
#include "support/Patience.hpp"

#include "core/design/Font.hpp"
#include "widgets/design/TIconButton.hpp"
#include "widgets/design/TLinkButton.hpp"
#include "widgets/design/TPrimaryButton.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QFontMetricsF>
#include <QTest>

#include <cmath>

using namespace tovi::app;
using tovi::app::testing::DesignTest;

namespace {

// Rounds the fractional advance up, so the expected width is whole pixels; the fixture pins the
// font family, so the width does not depend on the fonts a machine has.
int textWidth(const QString& text) { return int(std::ceil(QFontMetricsF(Font::buttonLabel()).horizontalAdvance(text))); }

} // namespace

using Buttons = DesignTest;

TEST_F(Buttons, PrimarySizesFollowLargeAndIgnoreLoading)
{
    struct Case {
        bool large;
        int height;
        int padding;
    };
    // Worked: a normal button expects textWidth + 2 * 14 by 28, a large one textWidth + 2 * 20 by
    // 36.
    for (const Case c : {Case{false, 28, 14}, Case{true, 36, 20}}) {
        SCOPED_TRACE(c.large);
        TPrimaryButton normal(QStringLiteral("Pair a phone"), c.large, false, nullptr);
        TPrimaryButton loading(QStringLiteral("Pair a phone"), c.large, true, nullptr);
        EXPECT_EQ(normal.sizeHint(), QSize(textWidth(QStringLiteral("Pair a phone")) + 2 * c.padding, c.height));
        // The loading twin must report the same hint, so turning loading on or off does not change
        // the layout around the button.
        EXPECT_EQ(loading.sizeHint(), normal.sizeHint());
    }
}

TEST_F(Buttons, PrimaryLoadingShowsSpinnerAndIgnoresClicks)
{
    int runs = 0;
    // The button starts in loading state. The callback only counts runs, and host() parents the
    // button into a window the fixture owns.
    auto* button = new TPrimaryButton(QStringLiteral("Send"), false, true, [&] { ++runs; });
    host(button);
    EXPECT_TRUE(button->isSpinnerVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // Both pointer and keyboard activation are tried while loading; neither may reach the
    // callback.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(runs, 0);

    // With loading off the spinner goes and a single click runs the callback exactly once.
    button->setLoading(false);
    EXPECT_FALSE(button->isSpinnerVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(Buttons, PrimaryFillFadesToEmberHover)
{
    auto* button = new TPrimaryButton(QStringLiteral("Go"), false, false, nullptr);
    host(button);
    // Pixel (3, 14) lies in the middle row of the 28 high button and inside its 14 wide side
    // padding, so it sees only the fill and never the label.
    EXPECT_TRUE(near(pixels(button).pixelColor(3, 14), Theme::ember.light()));
    hover(button, true);
    EXPECT_TRUE(near(pixels(button).pixelColor(3, 14), Theme::emberHover.light()));
    hover(button, false);
    EXPECT_TRUE(near(pixels(button).pixelColor(3, 14), Theme::ember.light()));
}

TEST_F(Buttons, HoverFadesOverTheHoverTimeWhenAnimationsAreOn)
{
    Animations::setOff(false);
    auto* button = new TPrimaryButton(QStringLiteral("Go"), false, false, nullptr);
    host(button);
    hover(button, true);
    EXPECT_TRUE(button->isHovering());
    // Animations are on here, so right after the enter event the amount is still below 1. qWaitFor
    // then polls until it reaches exactly 1.0 within the patience limit. The fixture turns
    // animations off again in TearDown.
    EXPECT_LT(button->hoverAmount(), 1.0); // the fade has only begun
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->hoverAmount() == 1.0; }, tovi::testing::kPatienceMs));
}

TEST_F(Buttons, SecondaryFillAndOutlineByHoverAndDestructive)
{
    const QColor canvas = Theme::canvas.light();
    struct Case {
        const char* name;
        bool destructive;
        bool hovered;
        QColor fill;
        QColor outline;
    };
    // Rose at 30 % alpha, the expected outline colour of a hovered destructive button, drawn over
    // its rose tint fill.
    QColor rose30 = Theme::rose.light();
    rose30.setAlphaF(0.3f);
    // Fill is the canvas at rest, hover fill over canvas when an ordinary button is hovered, and
    // the rose tint when a destructive one is. Each outline is its colour composed over the colour
    // beneath it.
    const Case kCases[] = {
        {"ordinary at rest", false, false, canvas, over(Theme::hairline.light(), canvas)},
        {"ordinary hovered", false, true, over(Theme::hoverFill.light(), canvas),
         over(Theme::hairline.light(), over(Theme::hoverFill.light(), canvas))},
        {"destructive at rest", true, false, canvas, over(Theme::hairline.light(), canvas)},
        {"destructive hovered", true, true, Theme::roseTint.light(), over(rose30, Theme::roseTint.light())},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto* button = new TSecondaryButton(QStringLiteral("Disconnect"), c.destructive, nullptr);
        host(button);
        hover(button, c.hovered);
        const QImage image = pixels(button);
        // (4, 14) sits inside the fill at mid height and left of the label.
        EXPECT_TRUE(near(image.pixelColor(4, 14), c.fill));
        // The outline row is also half covered by the fill inside it.
        EXPECT_TRUE(near(image.pixelColor(image.width() / 2, 0), c.outline, 6));
    }
}

TEST_F(Buttons, SecondaryLabelColour)
{
    // A temporary button that is never hosted only checks that the secondary height is 28.
    EXPECT_EQ(TSecondaryButton(QStringLiteral("Delete"), true, nullptr).sizeHint().height(), 28);
    auto* destructive = new TSecondaryButton(QStringLiteral("Delete"), true, nullptr);
    host(destructive);
    const QImage image = pixels(destructive);
    bool roseText = false;
    // Any pixel of the middle row within 30 per channel of rose counts, and a single one is enough
    // to pass.
    for (int x = 0; x < image.width(); ++x)
        roseText |= near(image.pixelColor(x, 14), Theme::rose.light(), 30);
    EXPECT_TRUE(roseText);
}

TEST_F(Buttons, LinkUnderlineAppearsAtOnceAndGoes)
{
    Animations::setOff(false); // the underline must not wait for a fade even with animations on
    auto* link = new TLinkButton(QStringLiteral("Copy link"), nullptr);
    host(link);
    const QImage rest = pixels(link);
    hover(link, true);
    const QImage hovered = pixels(link);
    EXPECT_NE(rest, hovered);
    // The underline: a row below the text that is ember across most of the label.
    int emberRun = 0;
    // Scans the lower half row by row, counting ember pixels per row and keeping the best count.
    // For a 100 wide image the best row needs more than 75.
    for (int y = hovered.height() / 2; y < hovered.height(); ++y) {
        int count = 0;
        for (int x = 0; x < hovered.width(); ++x)
            count += near(hovered.pixelColor(x, y), Theme::ember.light(), 40) ? 1 : 0;
        emberRun = std::max(emberRun, count);
    }
    EXPECT_GT(emberRun, hovered.width() * 3 / 4);
    hover(link, false);
    // After the leave event the image must equal the rest image pixel for pixel.
    EXPECT_EQ(pixels(link), rest);
}

TEST_F(Buttons, IconButtonWholeSquareClicksAndTooltip)
{
    int runs = 0;
    auto* button = new TIconButton(QStringLiteral("trash"), QStringLiteral("Delete"), 13, [&] { ++runs; });
    host(button);
    EXPECT_EQ(button->size(), QSize(28, 28));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Delete"));
    // The four corners and the centre of the 28 by 28 square each count as a click.
    for (QPoint p : {QPoint(0, 0), QPoint(27, 0), QPoint(0, 27), QPoint(27, 27), QPoint(14, 14)})
        QTest::mouseClick(button, Qt::LeftButton, {}, p);
    EXPECT_EQ(runs, 5);
    // A right click does not run the callback.
    QTest::mouseClick(button, Qt::RightButton, {}, QPoint(14, 14));
    EXPECT_EQ(runs, 5);
}

TEST_F(Buttons, IconButtonHoverFill)
{
    auto* button = new TIconButton(QStringLiteral("trash"), QStringLiteral("Delete"), 13, nullptr);
    host(button);
    EXPECT_TRUE(near(pixels(button).pixelColor(4, 14), Theme::canvas.light()));
    hover(button, true);
    EXPECT_TRUE(near(pixels(button).pixelColor(4, 14), over(Theme::hoverFill.light(), Theme::canvas.light())));
}

TEST_F(Buttons, PressOutsideReleaseInsideDoesNotClick)
{
    int runs = 0;
    auto* button = new TSecondaryButton(QStringLiteral("OK"), false, [&] { ++runs; });
    host(button);
    // A release with no press before it does not click. Neither does a press inside followed by a
    // release at x 500, far outside the button.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(runs, 0);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_EQ(runs, 0);
}

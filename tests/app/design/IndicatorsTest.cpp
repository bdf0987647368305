/*
 * Tests the small design widgets one at a time, each placed in a window through the DesignTest
 * fixture's host() and checked through test accessors, rendered pixels (pixels, near, over) or
 * simulated Qt input. Tests that need motion call Animations::setOff(false) first. Tests that skip
 * that call expect the widget to hold still, so they rely on animations being off when each test
 * starts. Colour checks compare only the light variant of a theme colour, except where the host is
 * given the dark appearance.
 */
#include "app/design/DesignFixture.hpp"
#include "support/Patience.hpp"

#include "core/design/ToviBrand.hpp"
#include "widgets/design/BreathingDot.hpp"
#include "widgets/design/CardBackground.hpp"
#include "widgets/design/DegradedBanner.hpp"
#include "widgets/design/DotGrid.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/ProjectChip.hpp"
#include "widgets/design/RollingText.hpp"
#include "widgets/design/SectionHeaderBar.hpp"
#include "widgets/design/SmallSpinner.hpp"
#include "widgets/design/StatTile.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/design/TMark.hpp"
#include "widgets/design/TSecondaryButton.hpp"
#include "widgets/design/TSegmented.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/style/HoverRow.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <clocale>

using namespace tovi::app;
using tovi::app::testing::DesignTest;

using Indicators = DesignTest;

TEST_F(Indicators, StatusTickSymbolAndColourPerState)
{
    // A reference member ties each case to a Theme constant, so the check follows any change to
    // that theme colour.
    struct Case {
        RunState state;
        const char* symbol;
        const ThemeColor& color;
    };
    const Case kCases[] = {
        {RunState::done, "checkmark.circle.fill", Theme::sage},
        {RunState::running, "circle.dotted", Theme::ember},
        {RunState::failed, "exclamationmark.circle.fill", Theme::rose},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.symbol);
        StatusTick tick(c.state);
        EXPECT_EQ(tick.symbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(tick.color().light(), c.color.light());
    }
    // Any non-zero exit code, negative ones included, counts as failed; the next line shows that
    // only 0 counts as done.
    for (std::int32_t code : {1, -1, 137})
        EXPECT_EQ(runStateForExitCode(code), RunState::failed) << code;
    EXPECT_EQ(runStateForExitCode(0), RunState::done);
}

TEST_F(Indicators, BreathingDotBreathesFromFullOpacity)
{
    Animations::setOff(false);
    auto* dot = new BreathingDot(Theme::amber, 7);
    host(dot);
    EXPECT_TRUE(dot->isBreathing());
    EXPECT_DOUBLE_EQ(dot->currentOpacity(), 1.0);
    struct Case {
        int ms;
        double opacity;
    };
    // The cases trace a 3600 ms cycle: full opacity at 0, 3600 and 7200, and the 0.55 low point at
    // 1800 and 5400, half a cycle later.
    for (const Case c : {Case{0, 1.0}, Case{1800, 0.55}, Case{3600, 1.0}, Case{5400, 0.55}, Case{7200, 1.0}}) {
        SCOPED_TRACE(c.ms);
        dot->setBreathTimeForTesting(c.ms);
        EXPECT_NEAR(dot->currentOpacity(), c.opacity, 1e-9);
    }
    // 900 ms is a quarter cycle; an opacity strictly between the extremes shows a smooth curve
    // rather than a jump between two values.
    dot->setBreathTimeForTesting(900);
    EXPECT_GT(dot->currentOpacity(), 0.55);
    EXPECT_LT(dot->currentOpacity(), 1.0);

    // Hidden and shown again: it starts over at full opacity.
    dot->hide();
    EXPECT_FALSE(dot->isBreathing());
    dot->show();
    EXPECT_TRUE(dot->isBreathing());
    EXPECT_DOUBLE_EQ(dot->currentOpacity(), 1.0);
}

TEST_F(Indicators, BreathingDotTurnedOffHoldsStillUntilTurnedOn)
{
    Animations::setOff(false);
    auto* dot = new BreathingDot(Theme::amber, 7);
    host(dot);
    // At 1800 ms the dot would be at its 0.55 low point, so the full opacity checked below shows
    // that turning it off resets it rather than freezing it mid-breath.
    dot->setBreathTimeForTesting(1800);
    dot->setBreathing(false);
    EXPECT_FALSE(dot->isBreathing());
    EXPECT_DOUBLE_EQ(dot->currentOpacity(), 1.0);
    dot->hide();
    dot->show();
    EXPECT_FALSE(dot->isBreathing()); // a new show does not start it either
    dot->setBreathing(true);
    EXPECT_TRUE(dot->isBreathing());
}

TEST_F(Indicators, BreathingDotHoldsStillWithAnimationsOff)
{
    // No setOff(false) call here, so animations are still off from the start of the test.
    auto* dot = new BreathingDot(Theme::amber, 7);
    host(dot);
    EXPECT_FALSE(dot->isBreathing());
    EXPECT_DOUBLE_EQ(dot->currentOpacity(), 1.0);
}

TEST_F(Indicators, BannerIsThirtySixHighAndCutsALongMessage)
{
    // Ten repeats make the message far wider than the 600-pixel banner, which forces the label to
    // cut it.
    const QString longMessage = QStringLiteral("The tunnel could not be opened: ").repeated(10);
    auto* banner = new DegradedBanner(longMessage, QStringLiteral("Reconnect"), DegradedBanner::Tone::amber, false,
                                      nullptr);
    host(banner, QSize(600, 36));
    EXPECT_EQ(banner->height(), 36);
    ThemedLabel* message = banner->messageLabel();
    // The label keeps the full text, so any cutting happens only when it is drawn.
    EXPECT_EQ(message->text(), longMessage);
    // At most one line plus 2 pixels tall, so the long message never wraps into a second line.
    EXPECT_LE(message->height(), message->fontMetrics().height() + 2);
    // The message stops more than 8 pixels short of the button and never runs under it.
    EXPECT_LT(message->geometry().right(), banner->actionButton()->geometry().left() - 8);
    // right() is inclusive, so 600 - 16 - 1 places the button's last pixel 16 pixels from the
    // banner's right edge.
    EXPECT_EQ(banner->actionButton()->geometry().right(), 600 - 16 - 1);
}

TEST_F(Indicators, BannerActingShowsWorkingAndIgnoresClicks)
{
    int runs = 0;
    // Passing true builds the banner already acting, so it shows the working state before any
    // click.
    auto* banner = new DegradedBanner(QStringLiteral("The daemon stopped."), QStringLiteral("Start"),
                                      DegradedBanner::Tone::rose, true, [&] { ++runs; });
    host(banner, QSize(600, 36));
    EXPECT_EQ(banner->actionText(), QStringLiteral("Working\u2026"));
    EXPECT_TRUE(banner->isSpinnerVisible());
    // The click while acting must not reach the action; runs stays at 0.
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 0);

    banner->setActing(false);
    EXPECT_EQ(banner->actionText(), QStringLiteral("Start"));
    EXPECT_FALSE(banner->isSpinnerVisible());
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(Indicators, BannerToneColours)
{
    struct Case {
        DegradedBanner::Tone tone;
        const ThemeColor& surface;
    };
    for (const Case& c :
         {Case{DegradedBanner::Tone::amber, Theme::amberTint}, Case{DegradedBanner::Tone::rose, Theme::roseTint}}) {
        auto* banner = new DegradedBanner(QStringLiteral("x"), QStringLiteral("Go"), c.tone, false, nullptr);
        host(banner, QSize(400, 36));
        const QImage image = pixels(banner);
        // The point (200, 10) is inside the banner, clear of the dot, the text and the bottom
        // hairline.
        EXPECT_TRUE(near(image.pixelColor(200, 10), c.surface.light()));
        // The bottom row is the hairline over the surface.
        EXPECT_TRUE(near(image.pixelColor(200, 35), over(Theme::hairline.light(), c.surface.light()), 3));
        // The dot, centred 16 + 3.5 from the left.
        const QColor accent = (c.tone == DegradedBanner::Tone::amber ? Theme::amber : Theme::rose).light();
        // The dot's centre is at 16 + 3.5 = 19.5 from the left, so column 19; row 18 is half of
        // the 36-pixel height. A tolerance of 10 absorbs anti-aliasing.
        EXPECT_TRUE(near(image.pixelColor(19, 18), accent, 10));
    }
}

TEST_F(Indicators, StatTileWithAndWithoutDelta)
{
    auto* plain = new StatTile(QStringLiteral("Runs"), QStringLiteral("42"), std::nullopt, false);
    host(plain, QSize(200, 40));
    EXPECT_EQ(plain->deltaLabel(), nullptr);
    // The tile is hosted only 40 high, but its minimum size hint must still report at least 76.
    EXPECT_GE(plain->minimumSizeHint().height(), 76); // a layout never squeezes it below that

    StatTile positive(QStringLiteral("Runs"), QStringLiteral("42"), QStringLiteral("+3 this week"), true);
    ASSERT_NE(positive.deltaLabel(), nullptr);
    // A delta marked positive is drawn in sage; any other delta is drawn in the tertiary text
    // colour.
    EXPECT_EQ(positive.deltaLabel()->color().light(), Theme::sage.light());
    StatTile neutral(QStringLiteral("Runs"), QStringLiteral("42"), QStringLiteral("same"), false);
    EXPECT_EQ(neutral.deltaLabel()->color().light(), Theme::textTertiary.light());
}

TEST_F(Indicators, StatTileDigitsRollOnlyWithAnimationsOn)
{
    // Animations are still off here, so the first setValue replaces the digits at once without
    // rolling.
    StatTile tile(QStringLiteral("Runs"), QStringLiteral("41"), std::nullopt, false);
    tile.setValue(QStringLiteral("42"));
    EXPECT_EQ(tile.valueText()->text(), QStringLiteral("42"));
    EXPECT_FALSE(tile.valueText()->isRolling());
    Animations::setOff(false);
    tile.setValue(QStringLiteral("43"));
    EXPECT_TRUE(tile.valueText()->isRolling());
    // qWaitFor polls the event loop until the roll ends, so a roll that never stops fails after
    // the patience limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tile.valueText()->isRolling(); }, tovi::testing::kPatienceMs));
}

TEST_F(Indicators, EmptyStateColumnAtMost360AndCentredInAWidePane)
{
    // Three repeats make the proof long enough to need several lines within a 360-wide column.
    const QString proof = QStringLiteral("Write a note on your phone and Tovi it. It lands here with everything it did "
                                         "\u2014 stored on this computer, never in a cloud. ")
                              .repeated(3);
    auto* panel = new TEmptyState(QStringLiteral("note.text"), QStringLiteral("No notes yet."), proof);
    host(panel, QSize(1200, 700));
    const QRect column = panel->column()->geometry();
    // In a 1200 by 700 pane, the column is capped at 360 and centred on (600, 350).
    EXPECT_EQ(column.width(), 360);
    EXPECT_NEAR(column.center().x(), 600, 1);
    EXPECT_NEAR(column.center().y(), 350, 1);
    // The dot grid fills the whole panel but lets mouse events pass through to the widgets above
    // it.
    EXPECT_EQ(panel->dotGrid()->geometry(), QRect(0, 0, 1200, 700));
    EXPECT_TRUE(panel->dotGrid()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The proof wraps within the column and shows whole.
    ThemedLabel* proofLabel = panel->proofLabel();
    EXPECT_TRUE(proofLabel->wordWrap());
    EXPECT_LE(proofLabel->width(), 360);
    // A height of at least heightForWidth at the actual width means no wrapped line is cut off.
    EXPECT_GE(proofLabel->height(), proofLabel->heightForWidth(proofLabel->width()));
    EXPECT_GT(proofLabel->height(), 3 * proofLabel->fontMetrics().height());
    EXPECT_EQ(panel->button(), nullptr);
}

TEST_F(Indicators, EmptyStateButtonOnlyWithLabelAndAction)
{
    int runs = 0;
    // A label with no action gives no button, and neither does an action with no label; both are
    // needed.
    TEmptyState labelOnly(QStringLiteral("note.text"), QStringLiteral("h"), QStringLiteral("p"), QStringLiteral("Go"));
    EXPECT_EQ(labelOnly.button(), nullptr);
    TEmptyState actionOnly(QStringLiteral("note.text"), QStringLiteral("h"), QStringLiteral("p"), std::nullopt,
                           [&] { ++runs; });
    EXPECT_EQ(actionOnly.button(), nullptr);

    auto* both = new TEmptyState(QStringLiteral("note.text"), QStringLiteral("h"), QStringLiteral("p"),
                                 QStringLiteral("Pair a phone"), [&] { ++runs; });
    host(both, QSize(800, 500));
    ASSERT_NE(both->button(), nullptr);
    EXPECT_FALSE(both->button()->isDestructive());
    // bottom() is inclusive, hence the -1: 16 pixels between the proof and the button, and 4
    // between the headline and the proof.
    EXPECT_EQ(both->button()->geometry().top() - both->proofLabel()->geometry().bottom() - 1, 16);
    EXPECT_EQ(both->proofLabel()->geometry().top() - both->headlineLabel()->geometry().bottom() - 1, 4);
    QTest::mouseClick(both->button(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(Indicators, CardBackgroundKeepsGeometryAndDrawsAroundIt)
{
    auto* card = new QWidget;
    card->setFixedSize(200, 80);
    // The host is given the dark appearance. The pixel coordinates below add 10 for the card's
    // offset inside the host window.
    host(card, QSize(200, 80), QStringLiteral("dark"));
    const QRect before = card->geometry();
    // Applying the background must leave the card's geometry and size exactly as they were, as the
    // next checks verify.
    CardBackground::apply(card, 8);
    QApplication::processEvents();
    EXPECT_EQ(card->geometry(), before);
    EXPECT_EQ(card->size(), QSize(200, 80));

    QWidget* window = card->window();
    QImage image(window->size(), QImage::Format_ARGB32);
    // The whole window is rendered because the shadow falls outside the card's own rectangle.
    window->render(&image);
    const QColor canvas = Theme::canvas.dark();
    // Inside: the elevated fill; on the edge: the hairline over it; below: the shadow.
    EXPECT_TRUE(near(image.pixelColor(10 + 100, 10 + 40), Theme::elevated.dark()));
    // Row 10 is the card's top edge, where the hairline is composited over the elevated fill.
    EXPECT_TRUE(near(image.pixelColor(10 + 100, 10), over(Theme::hairline.dark(), Theme::elevated.dark()), 3));
    // The card covers rows 10 to 89, so row 91 is just below it, where the shadow must darken the
    // canvas; by row 97 the colour is back to the canvas within 2.
    const QColor below = image.pixelColor(10 + 100, 10 + 80 + 1);
    EXPECT_LT(below.lightness(), canvas.lightness());
    EXPECT_TRUE(near(image.pixelColor(10 + 100, 10 + 80 + 7), canvas, 2));
}

TEST_F(Indicators, CardBackgroundShadowOfALargeCardMatchesASmallOnesEdgesAndCorners)
{
    // A large card's shadow is widened from a small blurred one: along its edges and around its
    // corners it must be pixel for pixel what a small card casts.
    auto shadowAround = [this](QSize size) {
        auto* card = new QWidget;
        card->setFixedSize(size);
        host(card, size, QStringLiteral("dark"));
        CardBackground::apply(card, 8);
        QApplication::processEvents();
        QImage image(card->window()->size(), QImage::Format_ARGB32);
        card->window()->render(&image);
        return image;
    };
    // The two sizes are hosted and rendered the same way, so any pixel difference comes from how
    // the shadow is built for each size.
    const QSize smallSize(200, 80);
    const QSize largeSize(900, 700);
    const QImage small = shadowAround(smallSize);
    const QImage large = shadowAround(largeSize);
    // Host offset 10; the shadow reaches 8 beyond the card and falls 1 down.
    const QPoint smallEnd(10 + smallSize.width(), 10 + smallSize.height());
    const QPoint largeEnd(10 + largeSize.width(), 10 + largeSize.height());
    // out runs from 2 pixels inside the card edge to 8 pixels beyond it, covering the whole reach
    // of the shadow.
    for (int out = -2; out < 9; ++out) {
        SCOPED_TRACE(out);
        // Below the bottom edge at the middle, right of the right edge half-way down.
        EXPECT_EQ(large.pixel(10 + largeSize.width() / 2, largeEnd.y() + out),
                  small.pixel(10 + smallSize.width() / 2, smallEnd.y() + out));
        // The same comparison for the right edge, half-way down each card.
        EXPECT_EQ(large.pixel(largeEnd.x() + out, 10 + largeSize.height() / 2),
                  small.pixel(smallEnd.x() + out, 10 + smallSize.height() / 2));
        // Around the bottom-right corner.
        for (int along = -20; along < 9; ++along) {
            // along runs from 20 pixels before the corner to 8 past it, so the rounded corner and
            // the start of both edges must match exactly.
            EXPECT_EQ(large.pixel(largeEnd.x() + along, largeEnd.y() + out),
                      small.pixel(smallEnd.x() + along, smallEnd.y() + out));
        }
    }
    // The large card must still cast a real shadow, so the exact matches above cannot come from
    // both images having no shadow.
    const QColor below = large.pixelColor(10 + largeSize.width() / 2, largeEnd.y() + 1);
    EXPECT_LT(below.lightness(), Theme::canvas.dark().lightness());
}

TEST_F(Indicators, SelectedHoverRowKeepsItsFill)
{
    // A selected row is filled with the selection colour over the canvas, and hovering it in or
    // out leaves that fill unchanged.
    auto* row = new HoverRow(true, Theme::selectionFill, nullptr, new QWidget);
    host(row, QSize(300, 40));
    const QColor selected = over(Theme::selectionFill.light(), Theme::canvas.light());
    EXPECT_TRUE(near(pixels(row).pixelColor(150, 20), selected));
    hover(row, true);
    EXPECT_TRUE(row->isHovering());
    EXPECT_TRUE(near(pixels(row).pixelColor(150, 20), selected));
    hover(row, false);
    EXPECT_TRUE(near(pixels(row).pixelColor(150, 20), selected));

    // An unselected row shows the plain canvas until hovered, and the hover fill only while
    // hovered.
    auto* plain = new HoverRow(false, Theme::selectionFill, nullptr, new QWidget);
    host(plain, QSize(300, 40));
    EXPECT_TRUE(near(pixels(plain).pixelColor(150, 20), Theme::canvas.light()));
    hover(plain, true);
    EXPECT_TRUE(near(pixels(plain).pixelColor(150, 20), over(Theme::hoverFill.light(), Theme::canvas.light())));
}

TEST_F(Indicators, MicroLabelUpperCasesByUnicodeInAnyLocale)
{
    EXPECT_EQ(MicroLabel(QStringLiteral("Today")).text(), QStringLiteral("TODAY"));
    // The current C locale is saved so it can be restored; the Turkish locale must be installed on
    // the machine or the test stops here.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "tr_TR.UTF-8 is not generated (scripts/setup.sh)";
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Under Turkish rules "i" would become a dotted capital I. The expected plain "I", together
    // with ß becoming "SS", shows that upper-casing follows Unicode and ignores the locale.
    EXPECT_EQ(MicroLabel(QStringLiteral("stra\u00DFe i")).text(), QStringLiteral("STRASSE I"));
    std::setlocale(LC_ALL, previous.c_str());
    // The Qt default is set to US English afterwards rather than back to the earlier default.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST_F(Indicators, ProjectChipStaysOnOneLineCutAtTheEnd)
{
    auto* chip = new ProjectChip(QStringLiteral("a-very-long-project-name-that-does-not-fit"));
    // A 100-pixel width is too narrow for the name, so the shown text must end in an ellipsis.
    host(chip, QSize(100, chip->sizeHint().height()));
    EXPECT_TRUE(chip->shownText().endsWith(QStringLiteral("\u2026")));
    // The chip is one line: the font height plus 4.
    EXPECT_EQ(chip->sizeHint().height(), chip->fontMetrics().height() + 4);
}

TEST_F(Indicators, MarkIsExactlyItsSizeHigh)
{
    const BrandMark& mark = ToviBrand::markTemplate();
    ASSERT_FALSE(mark.image.isNull());
    TMark tmark(20, Theme::textPrimary);
    EXPECT_EQ(tmark.height(), 20);
    // The width follows the mark image's aspect ratio at a height of 20, rounded to the nearest
    // pixel.
    EXPECT_EQ(tmark.width(), qRound(20.0 * mark.image.width() / mark.image.height()));
}

TEST_F(Indicators, SegmentsAreTwentyTwoHighAndAClickSelects)
{
    // Three segments with values 7, 30 and 90; 30 is selected at the start.
    auto* segmented = new TSegmented({{7, QStringLiteral("7d")}, {30, QStringLiteral("30d")}, {90, QStringLiteral("90d")}},
                                     30);
    host(segmented);
    // The widget is 26 high and each segment 22, so the segments sit inside 4 pixels of extra
    // height.
    EXPECT_EQ(segmented->height(), 26);
    QSignalSpy activated(segmented, &TSegmented::activated);
    QSignalSpy changed(segmented, &TSegmented::selectionChanged);
    const QList<QRect> rects = segmented->segmentRects();
    ASSERT_EQ(rects.size(), 3);
    for (const QRect& r : rects)
        EXPECT_EQ(r.height(), 22);
    // topLeft and then bottomRight both fall inside the inclusive rectangle, so both clicks hit
    // segment 2.
    QTest::mouseClick(segmented, Qt::LeftButton, {}, rects[2].topLeft());
    EXPECT_EQ(segmented->selection(), QVariant(90));
    QTest::mouseClick(segmented, Qt::LeftButton, {}, rects[2].bottomRight());
    // Each click emits activated, but only the first changes the selection, so selectionChanged
    // fires once.
    EXPECT_EQ(activated.count(), 2);
    EXPECT_EQ(changed.count(), 1);
    // The selected segment is ember.
    EXPECT_TRUE(near(pixels(segmented).pixelColor(rects[2].center()), Theme::ember.light(), 60));
}

TEST_F(Indicators, SectionHeaderSubtitleLines)
{
    auto* none = new SectionHeaderBar(QStringLiteral("Deliverables"), std::nullopt);
    // std::nullopt means no subtitle, while an empty string still creates a subtitle line that
    // takes height.
    auto* empty = new SectionHeaderBar(QStringLiteral("Deliverables"), QString());
    host(none, QSize(800, none->sizeHint().height()));
    host(empty, QSize(800, empty->sizeHint().height()));
    EXPECT_EQ(none->subtitleLabel(), nullptr);
    ASSERT_NE(empty->subtitleLabel(), nullptr);
    EXPECT_GT(empty->subtitleLabel()->height(), 0);
    EXPECT_GT(empty->sizeHint().height(), none->sizeHint().height());
    // Without trailing content the title still starts at the leading padding.
    EXPECT_EQ(none->titleLabel()->geometry().left(), 24);
    // With no trailing widget, the title sits at (24, 30).
    EXPECT_EQ(none->titleLabel()->geometry().top(), 30);
}

TEST_F(Indicators, SectionHeaderTrailingSitsAtTheEnd)
{
    auto* trailing = new TSecondaryButton(QStringLiteral("Refresh"), false, nullptr);
    auto* bar = new SectionHeaderBar(QStringLiteral("Usage"), QStringLiteral("Last 30 days"), trailing);
    host(bar, QSize(800, bar->sizeHint().height()));
    // The trailing widget ends 24 pixels from the right edge, matching the left padding of 24.
    EXPECT_EQ(trailing->geometry().right(), 800 - 24 - 1);
}

TEST_F(Indicators, SpinnerTurnsOnlyWithAnimationsOn)
{
    // Animations are still off, so this spinner neither turns nor leaves frame 0.
    auto* still = new SmallSpinner(16, Theme::ember);
    host(still);
    EXPECT_FALSE(still->isTurning());
    EXPECT_EQ(still->frame(), 0);
    Animations::setOff(false);
    auto* turning = new SmallSpinner(16, Theme::ember);
    host(turning);
    EXPECT_TRUE(turning->isTurning());
    // Hiding a turning spinner stops it.
    turning->hide();
    EXPECT_FALSE(turning->isTurning());
}

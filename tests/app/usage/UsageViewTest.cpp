// The Usage section on a real archive (offscreen): its first showing, the three contents, the
// chart's points and labels, the grouping switch, the geometry the layout gives, and screenshots.
#include "widgets/usage/UsageView.hpp"

#include "app/usage/UsageFixture.hpp"
#include "support/Patience.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/design/MicroLabel.hpp"
#include "widgets/design/RollingText.hpp"
#include "widgets/design/SectionHeaderBar.hpp"
#include "widgets/design/StatTile.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/design/TSegmented.hpp"
#include "widgets/style/SymbolView.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"
#include "widgets/usage/UsageBreakdownRow.hpp"
#include "widgets/usage/UsageDailyChart.hpp"

#include <QLayout>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QLineSeries>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace tovi::app {
namespace {

using tovi::UsageStats;
using usagetest::costRun;
using usagetest::kNow;
using usagetest::UsageFixture;

// This is the shared wait limit for every qWaitFor in this file.
constexpr int kWaitMs = tovi::testing::kPatienceMs;

void settle()
{
    // Three passes each delete the widgets handed to deleteLater and then run queued events, so
    // work queued by earlier queued work also completes.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Saves `view` as <name>-light.png and <name>-dark.png.
void screenshotBothAppearances(QWidget& view, const QString& name)
{
    for (const char* appearance : {"light", "dark"}) {
        ThemeScope::setProcessAppearance(appearance);
        testing::saveScreenshot(view, "usage", name + "-" + appearance);
    }
    // The appearance is put back to light so the next screenshot or test starts in light.
    ThemeScope::setProcessAppearance("light");
}

// Runs over the last 40 days in three models and four projects, one project named like markup.
void recordSampleRuns(UsageFixture& f)
{
    // Runs are spaced 16 h apart from 2 h before now, so run 59 is 946 h (about 39 days) back.
    // Models, projects and notes cycle by i. Tokens range from 4,000 to 172,000, and one run in
    // three adds 1.2 dollars to its cost.
    const char* models[] = {"claude-opus-4-1-20250805", "claude-sonnet-4-5", "claude-haiku-3-5"};
    // The empty project name is shown as "No project", and the markup name checks that names are
    // shown as plain text.
    const char* projects[] = {"tovi", "website", "<b>x</b>", ""};
    for (int i = 0; i < 60; ++i) {
        const QDateTime at = kNow().addSecs(-3600 * 2 - i * 3600 * 16);
        f.record("note-" + std::to_string(i % 7),
                 costRun("run-" + std::to_string(i), at, 0.05 + (i % 5) * 0.37 + (i % 3 == 0 ? 1.2 : 0), models[i % 3],
                         projects[i % 4], 4'000 + (i % 9) * 21'000));
    }
    // The library is refreshed and settled so that the runs are published before any view opens.
    f.library.refresh();
    f.settle();
}

// This adds a view over the fixture's library and source, opened on demand at a chosen size.
struct ViewFixture : UsageFixture {
    std::unique_ptr<UsageView> view;

    void open(int width = 1100, int height = 800)
    {
        view = std::make_unique<UsageView>(library, source());
        view->resize(width, height);
        view->show();
    }
    void waitLoaded()
    {
        // The wait needs both conditions, statistics present and no load running, so that a newer
        // load still in flight is not mistaken for the end. settle then lets the widgets take the
        // figures.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().stats() && !view->model().loading(); }, kWaitMs));
        settle();
    }
    // The view is destroyed and the pool drained here, in the derived destructor, before the base
    // fixture's library and pool are destroyed.
    ~ViewFixture()
    {
        view.reset();
        pool.waitForDone();
    }
};

TEST(UsageView, FirstShowingIsBlankWithoutSubtitleThenEmptyState)
{
    // The latch blocks the computation, so the first showing can be inspected while its load is
    // still running.
    std::latch release(1);
    UsageFixture f;
    UsageView view(f.library, {[&](UsageStats::Window w, SystemTime now) {
                                   release.wait();
                                   return UsageStats::compute(w, f.store, now);
                               },
                               f.clock, f.pool});
    view.resize(1100, 800);
    view.show();
    settle();
    EXPECT_EQ(view.header()->titleLabel()->text(), "Usage");
    // The subtitle label does not exist at all until statistics arrive.
    EXPECT_EQ(view.header()->subtitleLabel(), nullptr);
    EXPECT_EQ(view.shownContent(), UsageContent::blank);
    release.count_down();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().loading(); }, kWaitMs));
    settle();
    EXPECT_EQ(view.shownContent(), UsageContent::empty);
    ASSERT_NE(view.header()->subtitleLabel(), nullptr);
    EXPECT_FALSE(view.header()->subtitleLabel()->text().isEmpty());
    EXPECT_EQ(view.emptyState()->headlineLabel()->text(), "Usage appears once notes act.");
    // The pool thread's lambda captures f and the latch by reference, so it must end before they
    // go.
    f.pool.waitForDone();
}

TEST(UsageView, RunsOnlyOutsideTheWeekShowTheEmptyState)
{
    ViewFixture f;
    f.record("n", costRun("old", kNow().addDays(-12), 3.0, "claude-opus-4-1"));
    f.open();
    f.waitLoaded();
    EXPECT_EQ(f.view->shownContent(), UsageContent::figures);
    // Segment 0 is the 7-day window, and the picker's selection value is its number of days.
    QTest::mouseClick(f.view->windowPicker(), Qt::LeftButton, {}, f.view->windowPicker()->segmentRects()[0].center());
    // The picker's selection changes at the click, before the week's figures have arrived.
    EXPECT_EQ(f.view->windowPicker()->selection().toInt(), 7); // at once, before the figures
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.view->model().stats()->window == UsageStats::Window::week && !f.view->model().loading(); },
        kWaitMs));
    settle();
    EXPECT_EQ(f.view->shownContent(), UsageContent::empty);
}

TEST(UsageView, ChartHasOnePointPerDayOfTheWindow)
{
    ViewFixture f;
    recordSampleRuns(f);
    f.open();
    f.waitLoaded();
    // The segments are visited out of order so that each click really changes the window.
    for (int index : {0, 2, 1}) {
        QTest::mouseClick(f.view->windowPicker(), Qt::LeftButton, {},
                          f.view->windowPicker()->segmentRects()[index].center());
        const int days = f.view->windowPicker()->selection().toInt();
        // The test waits until the loaded window matches the picker, so the line checked below
        // belongs to that window.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !f.view->model().loading() && UsageStats::days(f.view->model().stats()->window) == days; },
            kWaitMs));
        settle();
        EXPECT_EQ(f.view->chart()->line()->count(), days);
    }
}

QStringList expectedLabels(const std::vector<UsageAxisLabel>& labels)
{
    QStringList texts;
    for (const auto& label : labels)
        texts << label.text;
    return texts;
}

TEST(UsageView, TokensSwitchRetitlesAndRelabelsTheChartOnly)
{
    ViewFixture f;
    recordSampleRuns(f);
    f.open();
    f.waitLoaded();
    const std::uint64_t loads = f.view->model().loadsStartedForTesting();
    // In cost mode the first y label is "$0.00", which the tokens switch must replace.
    const QString costLabels = f.view->chart()->yAxis()->categoriesLabels().join(',');
    EXPECT_TRUE(costLabels.startsWith("$0.00"));
    QWidget* tiles = f.view->tileRow();

    // Segment 1 of the metric picker switches the chart to tokens.
    QTest::mouseClick(f.view->metricPicker(), Qt::LeftButton, {}, f.view->metricPicker()->segmentRects()[1].center());
    settle();
    EXPECT_EQ(f.view->chartTitle()->text(), MicroLabel::upperCased("Daily tokens"));
    double largest = 0;
    for (const auto& day : f.view->model().stats()->daily)
        largest = std::max(largest, double(day.tokens));
    // The axis must equal yAxisLabels for the largest daily token count of the shown statistics.
    EXPECT_EQ(f.view->chart()->yAxis()->categoriesLabels(),
              expectedLabels(UsageModel::yAxisLabels(largest, UsageMetric::tokens)));
    EXPECT_TRUE(f.view->chart()->yAxis()->categoriesLabels().back().endsWith('k')
                || f.view->chart()->yAxis()->categoriesLabels().back().endsWith('M'));
    // The same tile row pointer and an unchanged load count show that the switch redrew only the
    // chart.
    EXPECT_EQ(f.view->tileRow(), tiles); // tiles and cards unchanged
    EXPECT_EQ(f.view->model().loadsStartedForTesting(), loads);
    screenshotBothAppearances(*f.view, "tokens");
}

TEST(UsageView, ProjectGroupingDrivesTableAndCard)
{
    ViewFixture f;
    recordSampleRuns(f);
    f.open();
    f.waitLoaded();
    const std::uint64_t loads = f.view->model().loadsStartedForTesting();
    TSegmented* grouping = f.view->breakdownRow()->groupingPicker();
    // Segment 1 of the grouping picker selects projects; like the metric, it starts no load.
    QTest::mouseClick(grouping, Qt::LeftButton, {}, grouping->segmentRects()[1].center());
    settle();
    EXPECT_EQ(f.view->model().mode(), UsageMode::project);
    EXPECT_EQ(f.view->model().loadsStartedForTesting(), loads);
    QWidget* table = f.view->breakdownRow()->table();
    EXPECT_EQ(table->findChild<QLabel*>("columnTitle")->text(), MicroLabel::upperCased("Project"));
    EXPECT_EQ(f.view->costCard()->findChild<QLabel*>("topListTitle")->text(), MicroLabel::upperCased("Top projects"));
    const auto icons = table->findChildren<SymbolView*>();
    // The sample has four projects, the empty one included, so there are four rows, each with a
    // folder icon.
    ASSERT_EQ(icons.size(), 4);
    for (SymbolView* icon : icons)
        EXPECT_EQ(icon->symbol(), "folder");

    bool literal = false;
    for (QLabel* name : table->findChildren<QLabel*>("name")) {
        if (name->text() == "<b>x</b>") {
            literal = true;
            // The project named like markup is shown literally, with plain-text format.
            EXPECT_EQ(name->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(literal);
    bool noProject = false;
    for (QLabel* name : table->findChildren<QLabel*>("name"))
        noProject = noProject || name->text() == "No project";
    EXPECT_TRUE(noProject);
    screenshotBothAppearances(*f.view, "project");
}

TEST(UsageView, GeometryOfTheLayout)
{
    ViewFixture f;
    recordSampleRuns(f);
    f.open(1100, 800);
    f.waitLoaded();
    UsageView& view = *f.view;
    // At 1100 px the column is 980 wide and centred: (1100 - 980) / 2 = 60.
    EXPECT_EQ(view.column()->width(), 980);
    EXPECT_EQ(view.column()->x(), 60);
    EXPECT_GE(view.costCard()->height(), 240);
    EXPECT_GE(view.chartCard()->height(), 240);
    EXPECT_EQ(view.chart()->height(), 200);
    for (const QRect& segment : view.windowPicker()->segmentRects())
        EXPECT_EQ(segment.height(), 22);
    EXPECT_EQ(view.breakdownRow()->panel()->width(), 240);

    const auto lines = view.breakdownRow()->table()->findChildren<QWidget*>("breakdownLine");
    // The default grouping is by model, and the sample has three models, so there are three lines.
    ASSERT_EQ(lines.size(), 3);
    for (QWidget* line : lines) {
        EXPECT_EQ(line->height(), 34);
        const auto labels = line->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(labels.size(), 4);
        EXPECT_EQ(labels[1]->width(), 80);
        EXPECT_EQ(labels[2]->width(), 60);
        EXPECT_EQ(labels[3]->width(), 90);
        // geometry().right() is x + width - 1, so the last label ends 12 px before the line's
        // right edge.
        EXPECT_EQ(labels[3]->geometry().right(), line->width() - 12 - 1);
    }
    // Cost card and chart card share the row.
    EXPECT_NEAR(view.costCard()->width(), view.chartCard()->width(), 1);
    const auto bars = view.costCard()->findChildren<QWidget*>("track");
    // The cost card shows only the top three bars.
    ASSERT_EQ(bars.size(), 3);

    // At 700 px the column takes the whole width from x 0. The view is resized back so the
    // screenshots use the wide layout.
    view.resize(700, 800);
    settle();
    EXPECT_EQ(view.column()->width(), 700);
    EXPECT_EQ(view.column()->x(), 0);
    view.resize(1100, 800);
    settle();

    screenshotBothAppearances(view, "data");
}

// The section as the main window holds it (right of the 216 sidebar and its hairline) at the
// window's default and minimum sizes, with the tests' font and with every font a quarter larger:
// no figure, caption or column is cut, and what does not fit scrolls.
TEST(UsageView, EverythingFitsInTheMainWindowsSizes)
{
    struct Case {
        const char* name;
        QSize size;
        double fontScale;
    };
    // 217 is the 216 px sidebar plus its 1 px hairline, subtracted from the window widths.
    const Case kCases[] = {
        {"default", {1080 - 217, 700}, 1.0},
        {"minimum", {900 - 217, 580}, 1.0},
        {"default-large-fonts", {1080 - 217, 700}, 1.25},
        {"minimum-large-fonts", {900 - 217, 580}, 1.25},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // ScaledFonts sets the font scale for this case only, and the fixture is created after it
        // so the view is built with those fonts.
        testing::ScaledFonts fonts(c.fontScale);
        ViewFixture f;
        recordSampleRuns(f);
        f.open(c.size.width(), c.size.height());
        f.waitLoaded();
        for (const char* appearance : {"light", "dark"}) {
            ThemeScope::setProcessAppearance(appearance);
            // An empty list means clippedText found no cut text in that appearance.
            EXPECT_EQ(testing::clippedText(*f.view), QStringList()) << appearance;
            testing::saveScreenshot(f.view->grab().toImage(), "usage", QStringLiteral("fit-%1-%2").arg(c.name, appearance));
        }
        ThemeScope::setProcessAppearance("light");
        // The tiles' figures stand whole inside their cards, the chart keeps its date labels.
        for (StatTile* tile : f.view->tileRow()->findChildren<StatTile*>())
            EXPECT_GE(tile->height(), tile->layout()->minimumSize().height());
        EXPECT_EQ(f.view->chart()->height(), 200);
        // The chart must end at least 16 px above the bottom of its card.
        EXPECT_LE(f.view->chart()->geometry().bottom(), f.view->chartCard()->height() - 16);
    }
}

TEST(UsageView, BreakdownTitleLinesUpWithItsColumnHeaders)
{
    ViewFixture f;
    recordSampleRuns(f);
    f.open();
    f.waitLoaded();
    QWidget* table = f.view->breakdownRow()->table();
    const auto micro = table->findChildren<MicroLabel*>();
    QLabel* title = nullptr;
    // MicroLabel shows upper-cased text, so the title is matched as "BREAKDOWN".
    for (MicroLabel* label : micro)
        if (label->text() == "BREAKDOWN")
            title = label;
    QLabel* column = table->findChild<QLabel*>("columnTitle");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(column, nullptr);
    // Both positions are mapped into the table, so the title and the column header compare in the
    // same coordinates.
    EXPECT_EQ(title->mapTo(table, QPoint()).x(), column->mapTo(table, QPoint()).x());
}

TEST(UsageView, NewFiguresGoIntoTheShownWidgetsAndKeepTheScrollPosition)
{
    ViewFixture f;
    // Thirty runs in thirty projects, viewed 600 px tall and grouped by project, make the page
    // tall enough to scroll past 300.
    for (int i = 0; i < 30; ++i)
        f.record("note-" + std::to_string(i), costRun("run-" + std::to_string(i), kNow().addSecs(-3600 * (i + 2)),
                                                      0.5 + 0.01 * i, "claude-sonnet-4-5", "project-" + std::to_string(i)));
    f.library.refresh();
    f.settle();
    f.open(1100, 600);
    f.waitLoaded();
    f.view->model().setMode(UsageMode::project);
    settle();
    auto* scroll = f.view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 300);
    scroll->verticalScrollBar()->setValue(300);
    UsageDailyChart* chart = f.view->chart();
    QWidget* tiles = f.view->tileRow();

    // The late run's 9.0 dollars is the largest cost, so its project should come first in the top
    // list after the automatic reload.
    f.record("late", costRun("late-run", kNow().addSecs(-60), 9.0, "claude-opus-4-1", "late-project"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->model().stats()->totalRuns == 31 && !f.view->model().loading(); },
                                kWaitMs));
    settle();
    // The scroll position, chart and tile row are all unchanged, which shows the new figures were
    // written into the widgets already shown.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);
    EXPECT_EQ(f.view->chart(), chart);
    EXPECT_EQ(f.view->tileRow(), tiles);

    const UsageStats& stats = *f.view->model().stats();
    const std::vector<UsageTile> expected = UsageModel::tiles(stats);
    const auto shown = tiles->findChildren<StatTile*>();
    ASSERT_EQ(shown.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[qsizetype(i)]->valueText()->text(), expected[i].value);
        EXPECT_EQ(shown[qsizetype(i)]->deltaLabel()->text(), expected[i].delta);
    }
    EXPECT_EQ(shown[0]->deltaLabel()->text(), "across 31 runs");
    EXPECT_DOUBLE_EQ(chart->line()->at(chart->line()->count() - 1).y(), stats.daily.back().cost);
    EXPECT_EQ(f.view->costCard()->findChildren<QLabel*>("name").first()->text(), "late-project");
    // The table lists every project (31 rows), unlike the top list, which keeps three.
    EXPECT_EQ(f.view->breakdownRow()->table()->findChildren<QWidget*>("breakdownLine").size(), 31);
}

TEST(UsageView, EmptyStateScreenshots)
{
    ViewFixture f;
    f.open();
    f.waitLoaded();
    EXPECT_EQ(f.view->shownContent(), UsageContent::empty);
    screenshotBothAppearances(*f.view, "empty");
}

TEST(UsageView, LeavingTheSectionMidLoadIsSafe)
{
    std::atomic<bool> computing{false};
    std::latch release(1);
    UsageFixture f;
    // The computation flags that it has started and then blocks on the latch, so the view can be
    // destroyed mid-load.
    auto view = std::make_unique<UsageView>(f.library, UsageSource{[&](UsageStats::Window w, SystemTime now) {
                                                                       computing = true;
                                                                       release.wait();
                                                                       return UsageStats::compute(w, f.store, now);
                                                                   },
                                                                   f.clock, f.pool});
    view->show(); // the first showing starts the load
    EXPECT_TRUE(QTest::qWaitFor([&] { return computing.load(); }, kWaitMs));
    EXPECT_TRUE(view->model().loading());
    EXPECT_EQ(view->shownContent(), UsageContent::blank);
    // The counter is created after the view, so only the blocked load's hand-back is counted.
    usagetest::HandBackCounter handBacks;
    view.reset();
    release.count_down();
    // The pool is drained and events are processed so that the one queued result is delivered to a
    // view that no longer exists.
    f.pool.waitForDone();
    settle();
    // The figures came back once, to a section that had gone: dropped, not drawn into freed
    // widgets (which would stop the sanitizer build here).
    EXPECT_EQ(handBacks.count(), 1);
}

} // namespace
} // namespace tovi::app

/*
 * Tests for the run timeline widget, the archive note-row delegate and the mark painter.
 * Everything is drawn offscreen with fixed font families, so text and pixel checks give the same
 * result on each run. RunTimelineItem tests build one item from sampleRun through ItemFixture.
 * That fixture ties an ArtifactStore, a DeliverableOpener and a FakeClock to a temporary folder,
 * and its clock is advanced by hand so copy timing is checked without real waits. ArchiveNoteRow
 * tests paint a NoteRowsModel into a QListView, then compare whole images or count pixels near a
 * theme colour inside fixed regions.
 */
#include "widgets/notes/RunTimelineItem.hpp"

#include "core/archive/ArchiveTime.hpp"
#include "core/archive/DeliverableOpener.hpp"
#include "core/design/Font.hpp"
#include "core/notes/NoteRowsModel.hpp"
#include "store/ArtifactStore.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "widgets/design/ClaudeButton.hpp"
#include "widgets/design/StatusTick.hpp"
#include "widgets/notes/ArchiveNoteRow.hpp"
#include "widgets/style/ListRowHover.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QPainter>
#include <QTest>
#include <QTextBrowser>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// The prompt holds markup, the response holds Markdown, one tool name repeats and the duration is
// zero, so the tests can check escaping, the tool summary's counts and the "0ms" meta text.
NoteRun sampleRun()
{
    NoteRun run;
    run.id = "run-1";
    run.prompt = "<b>Fix</b> the login";
    run.response = "Done **well**.";
    run.project = "web";
    run.cwd = "/home/dev/web";
    run.exitCode = 0;
    run.startedAt = toSystemTime(QDateTime(QDate(2026, 12, 12), QTime(9, 5), Qt::UTC));
    run.durationMs = 0;
    run.tools = {"Read", "Read", "Bash"};
    return run;
}

// Members are built in declaration order: the store needs dir, and the opener needs store, desktop
// and pool, so reordering them would hand the opener unbuilt objects.
struct ItemFixture {
    tovi::testing::TempDir dir;
    ArtifactStore store{dir / "artifacts"};
    testing::FakeDesktopPort desktop;
    QThreadPool pool;
    DeliverableOpener opener{store, desktop, pool};
    testing::FakeClock clock;
    ItemFixture() { Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono"); }
    // The destructor body runs before any member is torn down, so background jobs queued through
    // the opener finish while the store and its folder still exist.
    ~ItemFixture() { pool.waitForDone(); }
};

TEST(RunTimelineItem, HeaderStripOpensAndCloses)
{
    ItemFixture f;
    // Passing true opens the item at construction; the explicit size gives the meta strip a real
    // height to click into.
    RunTimelineItem item(sampleRun(), true, f.opener, f.desktop, f.clock);
    item.resize(600, 400);
    item.show();
    EXPECT_TRUE(item.isOpen());
    auto* strip = item.findChild<QWidget*>("metaStrip");
    ASSERT_NE(strip, nullptr);
    // Clicks 40 px in at the strip's vertical middle; each click toggles the open state, and
    // closing hides the response block.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(40, strip->height() / 2));
    EXPECT_FALSE(item.isOpen());
    EXPECT_FALSE(item.findChild<QWidget*>("response")->isVisible());
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(40, strip->height() / 2));
    EXPECT_TRUE(item.isOpen());

    // Built with false, the item starts closed without any click.
    RunTimelineItem closed(sampleRun(), false, f.opener, f.desktop, f.clock);
    EXPECT_FALSE(closed.isOpen());
}

TEST(RunTimelineItem, CopyPutsTheResponseOnTheClipboardForASecondAndAHalf)
{
    ItemFixture f;
    RunTimelineItem item(sampleRun(), true, f.opener, f.desktop, f.clock);
    item.show();
    auto* copy = item.findChild<QWidget*>("copy");
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Done **well**.");
    EXPECT_TRUE(item.isShowingCopied());
    // At 1499 ms the Copied state holds, and the one further millisecond reaching 1500 clears it,
    // so the limit is exact under the fake clock.
    f.clock.advance(std::chrono::milliseconds(1499));
    EXPECT_TRUE(item.isShowingCopied());
    f.clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(item.isShowingCopied());
}

TEST(RunTimelineItem, BlocksShownOnlyWithTheirContent)
{
    ItemFixture f;
    NoteRun run = sampleRun();
    // An artifact whose kind is "answer" alone leaves no deliverables block, while the response
    // block stays because the response text is non-empty.
    run.artifacts = {{"a", "answer.md", "answer", "text/markdown", 10}};
    RunTimelineItem answerOnly(run, true, f.opener, f.desktop, f.clock);
    EXPECT_EQ(answerOnly.findChild<QWidget*>("deliverables"), nullptr);
    EXPECT_NE(answerOnly.findChild<QWidget*>("response"), nullptr);
    auto* tools = answerOnly.findChild<QLabel*>("tools");
    ASSERT_NE(tools, nullptr);
    // Three entries give "3 tool calls"; the two Reads collapse into "Read×2", shown before Bash.
    EXPECT_EQ(tools->text(), QStringLiteral("3 tool calls \u00b7 Read\u00d72  Bash"));

    run.response.clear();
    run.tools.clear();
    // With the response and tools emptied and a "file" artifact added, the response block
    // disappears and the deliverables block appears.
    run.artifacts.push_back({"f", "out.txt", "file", "text/plain", 1200});
    RunTimelineItem noAnswer(run, true, f.opener, f.desktop, f.clock);
    EXPECT_EQ(noAnswer.findChild<QWidget*>("response"), nullptr);
    EXPECT_NE(noAnswer.findChild<QWidget*>("deliverables"), nullptr);

    // The prompt is text, never markup.
    auto* prompt = noAnswer.findChild<QTextBrowser*>("prompt");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->toPlainText(), "<b>Fix</b> the login");
    auto* meta = noAnswer.findChild<QLabel*>("meta");
    ASSERT_NE(meta, nullptr);
    // Checks only the tail of the meta text: the project and the 0 ms duration joined by " · ".
    // Plain text format keeps any markup in those parts inert.
    EXPECT_TRUE(meta->text().contains(QStringLiteral(" \u00b7 web \u00b7 0ms")));
    EXPECT_EQ(meta->textFormat(), Qt::PlainText);
}

// The list's row delegate drawing one note into a list view; returns the list's picture.
QImage paintNoteRow(const NoteRecord& note, const QDateTime& now, const QString& selectedId = {})
{
    // The model, view, hover tracker and delegate all live on this stack frame, so the picture
    // must be grabbed before returning; selectedId feeds the delegate's selection predicate.
    NoteRowsModel rows;
    // Showing a single note adds a day heading row above it.
    rows.show({std::make_shared<const NoteRecord>(note)}, now, QTimeZone::utc());
    QListView list;
    list.setModel(&rows);
    ListRowHover hover(&list);
    ArchiveNoteRow delegate(rows, hover, [&](const std::string& id) { return QString::fromStdString(id) == selectedId; });
    list.setItemDelegate(&delegate);
    list.resize(300, 120);
    return list.grab().toImage();
}

// Pixels within `box` close to `color`.
int pixelsNear(const QImage& image, const QRect& box, const QColor& color)
{
    // Sums the absolute red, green and blue differences and counts a pixel when the sum is under
    // 40; alpha is ignored. For example, (200,100,50) against (210,110,60) differs by 30 and
    // counts.
    int count = 0;
    // QRect's bottom() and right() are inclusive, hence <=; the box must lie inside the image.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue())
                < 40)
                ++count;
        }
    return count;
}

TEST(ArchiveNoteRow, RedrawnRowsShowTheirTitleCutAtTheirWidth)
{
    // The delegate keeps the titles it has cut: a row drawn after others (another title, another
    // width) must look as it does from a delegate that drew nothing before.
    Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
    const QDateTime now(QDate(2026, 12, 12), QTime(15, 0), Qt::UTC);
    auto noteTitled = [&](const std::string& title) {
        NoteRecord note;
        note.id = "n";
        note.title = title;
        note.project = "web";
        note.runCount = 2;
        note.updatedAt = toSystemTime(now.addSecs(-3600));
        return std::make_shared<const NoteRecord>(note);
    };
    const std::string longTitle = "Fix the flaky upload test in the release pipeline before the next build";
    struct Step {
        const char* name;
        std::string title;
        int width;
    };
    // Returning to 240 after 420, and changing the title at the same width, would expose a cut
    // title reused across widths or titles; the short title needs no cut at all.
    const Step kSteps[] = {
        {"narrow", longTitle, 240},       {"wider", longTitle, 420},
        {"narrow again", longTitle, 240}, {"title changed", longTitle + " (edited)", 240},
        {"short title", "Short", 240},
    };
    NoteRowsModel rows;
    QListView list;
    list.setModel(&rows);
    ListRowHover hover(&list);
    ArchiveNoteRow delegate(rows, hover, [](const std::string&) { return false; });
    list.setItemDelegate(&delegate);
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        // Replaces the single note each step, so the same delegate sees a new title or a new
        // width.
        rows.show({noteTitled(step.title)}, now, QTimeZone::utc());
        list.resize(step.width, 120);
        const QImage drawn = list.grab().toImage();

        // A fresh model, view and delegate are built each step, so their drawing carries no
        // earlier state.
        NoteRowsModel freshRows;
        freshRows.show({noteTitled(step.title)}, now, QTimeZone::utc());
        QListView freshList;
        freshList.setModel(&freshRows);
        ListRowHover freshHover(&freshList);
        ArchiveNoteRow fresh(freshRows, freshHover, [](const std::string&) { return false; });
        freshList.setItemDelegate(&fresh);
        freshList.resize(step.width, 120);
        // QImage equality needs the same size, format and every pixel.
        EXPECT_EQ(drawn, freshList.grab().toImage());
    }
}

TEST(ArchiveNoteRow, ChipOnlyWithAProjectAndTheOutcomeTick)
{
    Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
    const QDateTime now(QDate(2026, 12, 12), QTime(15, 0), Qt::UTC);
    NoteRecord note;
    note.id = "n";
    note.title = "<i>Title</i>";
    note.project = "web";
    note.runCount = 1;
    // With exit code -1 the tick takes the failed colour; with 0, below, it takes the done colour.
    note.lastExitCode = -1;
    note.updatedAt = toSystemTime(now.addSecs(-3600));
    NoteRowsModel rows;
    rows.show({std::make_shared<const NoteRecord>(note)}, now, QTimeZone::utc());
    ASSERT_EQ(rows.rowCount(), 2); // the "Today" heading, then the note
    // updatedAt is 14:00 UTC, an hour before now, and the model is shown in UTC, so the short time
    // reads "14:00".
    EXPECT_EQ(ArchiveNoteRow::shortTimeText(note, rows), "14:00");
    EXPECT_EQ(rows.index(1).data().toString(), "<i>Title</i>"); // the row's text is the plain title

    // Below the heading: the note row; its tick at the left, the chip under the title.
    const QImage failed = paintNoteRow(note, now);
    // A bare widget gives the theme colour lookup its context.
    QWidget probe;
    // A full-height strip 16 px wide starting at x = 16 (8 + 10 - 2).
    const QRect tick(8 + 10 - 2, 0, 16, 120);
    // More than 4 pixels near the failed colour, and none near the done colour, tell the two ticks
    // apart.
    EXPECT_GT(pixelsNear(failed, tick, ThemeScope::color(&probe, StatusTick::colorFor(RunState::failed))), 4);
    EXPECT_EQ(pixelsNear(failed, tick, ThemeScope::color(&probe, StatusTick::colorFor(RunState::done))), 0);

    note.lastExitCode = 0;
    const QImage done = paintNoteRow(note, now);
    EXPECT_GT(pixelsNear(done, tick, ThemeScope::color(&probe, StatusTick::colorFor(RunState::done))), 4);

    // The chip is drawn only with a project: without one the row's second line changes.
    const QRect chipArea(40, 0, 60, 120);
    note.project.clear();
    const QImage bare = paintNoteRow(note, now);
    // Clearing the project changes the chip area, and restoring it gives back identical pixels, so
    // the difference comes from the project alone.
    EXPECT_NE(bare.copy(chipArea), done.copy(chipArea));
    note.project = "web";
    EXPECT_EQ(paintNoteRow(note, now).copy(chipArea), done.copy(chipArea));
}

// The 104 px square is centred at 52; (52,20) lies 32 px above the centre and (84,52) 32 px to its
// right, so both fall on spokes.
TEST(ClaudeMark, TwelveSpokesInTheMarkColour)
{
    // Drawn 8 times larger so single pixels tell the geometry: spokes reach the rim, gaps between them.
    QImage image(104, 104, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ClaudeMark::paint(painter, QRectF(0, 0, 104, 104));
    painter.end();
    EXPECT_GT(qAlpha(image.pixel(52, 20)), 200); // the spoke pointing up
    EXPECT_GT(qAlpha(image.pixel(84, 52)), 200); // the one pointing right
    const QColor spoke = image.pixelColor(52, 20);
    // Exact channels of one spoke pixel, so a change to the mark colour, or to blending at that
    // pixel, fails here.
    EXPECT_EQ(spoke.red(), 0xD9);
    EXPECT_EQ(spoke.green(), 0x77);
    EXPECT_EQ(spoke.blue(), 0x57);
    // Between two spokes (15 degrees off) near the rim: empty.
    EXPECT_EQ(qAlpha(image.pixel(52 + int(48 * std::sin(0.2618)), 52 - int(48 * std::cos(0.2618)))), 0);
}

} // namespace
} // namespace tovi::app

/*
 * Exercises the whole notes section widget, NotesView, against two setups. Archive writes four
 * notes through the real NoteStore and ArtifactStore, spread over age buckets, with a failed run,
 * a rich Markdown answer and deliverables. GeneratedFixture serves thousands of generated records
 * to check that the list paints only the visible rows and updates in place without building a
 * widget per note. Both fixtures wait for NotesLibrary's first refresh before building the view,
 * and they wire its services from fakes that record what would be shown, alerted or launched.
 * Tests wait for background work with qWaitFor or by draining the pool and posted events, and
 * several save screenshots.
 */
#include "widgets/notes/NotesView.hpp"
#include "support/Patience.hpp"

#include "core/archive/ArchiveTime.hpp"
#include "core/archive/DeliverableOpener.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/design/Font.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/notes/ClaudeResume.hpp"
#include "core/notes/LaunchFailures.hpp"
#include "core/notes/NoteRowsModel.hpp"
#include "core/notes/NotesViewModel.hpp"
#include "core/ports/TerminalPort.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/GeneratedNoteArchive.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/notes/ArchiveNoteRow.hpp"
#include "widgets/notes/RunTimelineItem.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>


namespace tovi::app {
namespace {

namespace fs = std::filesystem;

// Records each command and reports success, so resuming a run can be checked without opening a
// terminal.
class NullTerminal final : public TerminalPort {
public:
    // The working folder argument is ignored.
    tl::expected<void, QString> openTerminal(const QStringList& command, const QString&) override
    {
        commands.append(command);
        return {};
    }
    QList<QStringList> commands;
};

// A Markdown answer with headings, inline emphasis and code, links, bullet and numbered lists, a
// quote, a rule and a fenced code block with one line longer than the column.
const char* kAnswer = R"(# Fixed the login
The session cookie was **dropped** on redirect; see [the docs](https://e.com/docs) and `auth.ts`.
Second line of the same paragraph.

## What changed
- Kept the cookie across the *redirect*
- Added a test
12. Numbered item
> Quoted from the issue: it failed on Safari.
---
```ts
export function keepCookie(res: Response) { return res.headers.get("set-cookie") ?? "a very long line that keeps going and going and going past the width of the column"; }
```
A [local file](file:///etc/passwd) stays text.)";

// An archive written through the real stores: a note in every bucket, a failed run, every block
// kind, deliverables.
struct Archive {
    tovi::testing::TempDir dir;
    NotificationCenter notifications;
    ArtifactStore artifacts{dir / "artifacts"};
    NoteStore store{notifications, dir / "notes", &artifacts};
    // A fixed moment from which every note's age is set, so the bucket each note falls in does not
    // depend on when the test runs.
    QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(15, 0), Qt::UTC);

    Archive()
    {
        artifacts.setSyncBlobsForTesting(false);
        // Ages of 20 days, 3 days, 1 day and 1 hour; n-yesterday's exit code 1 makes it the failed
        // note, and only n-today gets deliverables.
        record("n-earlier", "Tidy the README", "docs", now.addDays(-20), 0, "Short answer.", {});
        record("n-week", "Bump dependencies", "api", now.addDays(-3), 0, "Done: 4 packages.", {"Bash", "Read", "Read"});
        record("n-yesterday", "Flaky upload test", "app", now.addDays(-1), 1, "It still fails on CI.", {"Bash"});
        record("n-today", "Fix login", "web", now.addSecs(-3600), 0, kAnswer,
               {"Read", "Read", "Edit", "Bash", "Grep", "Glob"}, true);
    }

    void record(const std::string& id, const std::string& title, const std::string& project, const QDateTime& at,
                int exitCode, const std::string& response, std::vector<std::string> tools, bool deliverables = false)
    {
        // Pins the store's clock to `at` for the runs recorded below.
        store.setClockForTesting([t = toSystemTime(at)] { return t; });
        // Only n-today gets three runs; the tests expect "3 runs" and three timeline items for it.
        for (int i = 0; i < (id == "n-today" ? 3 : 1); ++i) {
            NoteRun run;
            run.id = id + "-run-" + std::to_string(i);
            run.prompt = "Please look at " + title + " (" + std::to_string(i + 1) + ")";
            run.response = response;
            run.project = project;
            // Placed under $HOME/Code, the same HOME the view is given, so the header can shorten
            // it to ~.
            run.cwd = (fs::path(qEnvironmentVariable("HOME").toStdString()) / "Code" / project).string();
            run.exitCode = exitCode;
            // Runs start 120 seconds before `at`, one second apart: run 0 at -120 s, run 2 at -118
            // s.
            run.startedAt = toSystemTime(at.addSecs(-120 + i));
            run.durationMs = 83000;
            run.tokens = 12400;
            run.tools = tools;
            // Only n-today's third run gets deliverables: a report, a 2048-byte file and a diff.
            if (deliverables && i == 2) {
                const fs::path staging = dir / "staging" / run.id;
                tovi::testing::writeFile(staging / "report.md", "# Report\n");
                tovi::testing::writeFile(staging / "screenshot.png", std::string(2048, 'x'));
                run.artifacts = artifacts.ingest(run.id, id, staging, "diff --git a/x b/x\n+1\n", "");
            }
            EXPECT_TRUE(store.recordRun(id, title, run));
        }
    }
};

// Declaration order matters: the library, opener and resume are built from members declared above
// them.
struct ViewFixture {
    Archive archive;
    NoteStoreArchive notes{archive.store};
    AppEvents events{archive.notifications};
    testing::FakeClock clock{archive.now};
    QThreadPool pool;
    NotesLibrary library{notes, events, clock, pool};
    AppNavigation nav;
    testing::FakeDesktopPort desktop;
    DeliverableOpener opener{archive.artifacts, desktop, pool};
    NullTerminal terminal;
    testing::FakeAlertPort alerts;
    LaunchFailures failures{alerts, {}};
    ClaudeResume resume{terminal, failures, archive.dir / "projects"};
    std::unique_ptr<NotesView> view;

    ViewFixture()
    {
        Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
        // The view is built only once all four notes are listed and the refresh has ended, so it
        // starts from the full list.
        EXPECT_TRUE(QTest::qWaitFor([&] { return library.notes().size() == 4 && !library.isRefreshingForTesting(); },
                                    tovi::testing::kPatienceMs));
        // The lambda gives a fixed program path, and HOME is passed as the home folder so header
        // folders are shortened.
        view = std::make_unique<NotesView>(NotesView::Services{library, nav, desktop, opener, resume, clock,
                                                               [] { return QStringLiteral("/opt/claude"); },
                                                               qEnvironmentVariable("HOME")});
        view->resize(1100, 720);
    }
    ~ViewFixture()
    {
        // The view goes first, then the pool is drained so no background task outlives the library
        // and stores.
        view.reset();
        pool.waitForDone();
    }
    void showAndLoad()
    {
        view->show();
        // The view selects the first listed note on its own; this waits for its detail.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->model().detail().has_value(); }, tovi::testing::kPatienceMs));
        settle();
    }
    // Background reads end and their results, and the layouts they ask for, are applied.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Tasks finish first, then sendPostedEvents delivers the results and layout requests they
        // posted to the GUI thread.
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
};

// Generated note i, `at` its time.
NoteRecord generatedNote(int i, const QDateTime& at)
{
    NoteRecord n;
    n.id = "note-" + std::to_string(i);
    n.title = "Generated note " + std::to_string(i);
    // Every third note has no project, the rest one of seven; note 10, for example, gets "proj-3",
    // 3 runs and exit code 1.
    n.project = i % 3 == 0 ? "" : "proj-" + std::to_string(i % 7);
    n.runCount = 1 + i % 4;
    n.lastExitCode = i % 5 == 0 ? 1 : 0;
    n.createdAt = n.updatedAt = toSystemTime(at);
    return n;
}

// Same services as ViewFixture, but over a generated archive and an empty artifact store.
struct GeneratedFixture {
    QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(15, 0), Qt::UTC);
    testing::GeneratedNoteArchive archive; // one a minute back from `now`
    NotificationCenter notifications;
    AppEvents events{notifications};
    testing::FakeClock clock{now};
    QThreadPool pool;
    NotesLibrary library{archive, events, clock, pool};
    AppNavigation nav;
    testing::FakeDesktopPort desktop;
    tovi::testing::TempDir dir;
    ArtifactStore artifacts{dir / "artifacts"};
    DeliverableOpener opener{artifacts, desktop, pool};
    NullTerminal terminal;
    testing::FakeAlertPort alerts;
    LaunchFailures failures{alerts, {}};
    ClaudeResume resume{terminal, failures, dir / "projects"};
    std::unique_ptr<NotesView> view;

    explicit GeneratedFixture(int count)
        : archive(count, [this](int i) { return generatedNote(i, now.addSecs(-60 * i)); })
    {
        Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return int(library.notes().size()) == count && !library.isRefreshingForTesting(); },
                            tovi::testing::kPatienceMs));
        view = std::make_unique<NotesView>(NotesView::Services{library, nav, desktop, opener, resume, clock,
                                                               [] { return QStringLiteral("/opt/claude"); }, QString()});
        view->resize(1080, 700);
        // Shown at once so the list viewport has its real height before the tests measure
        // painting.
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    ~GeneratedFixture()
    {
        view.reset();
        pool.waitForDone();
    }
    // Widgets anywhere under the view.
    qsizetype widgetCount() const { return view->findChildren<QWidget*>().size(); }
    // Publishes the archive anew and waits for the view model to take it.
    void refresh()
    {
        // The spy is made before refresh so the signal cannot be missed.
        QSignalSpy refreshed(&library, &NotesLibrary::refreshed);
        library.refresh();
        ASSERT_TRUE(refreshed.wait(5000));
    }
};

TEST(NotesView, TwentyThousandNotesDrawOnlyTheRowsInView)
{
    GeneratedFixture f(20000);
    // The notes under their bucket headings.
    ASSERT_GE(f.view->listRows().rowCount(), 20000 + 1);
    ASSERT_LE(f.view->listRows().rowCount(), 20000 + 4);
    QListView* list = f.view->listView();
    f.view->rowDelegate()->resetPaintedRowsForTesting();
    list->viewport()->repaint();
    // Rows that fit the viewport plus two cut at top and bottom: a viewport twelve rows high
    // allows 14.
    const int bound = list->viewport()->height() / ArchiveNoteRow::kHeight + 2;
    EXPECT_GT(f.view->rowDelegate()->paintedRowsForTesting(), 0);
    EXPECT_LE(f.view->rowDelegate()->paintedRowsForTesting(), bound);

    // Scrolled far down: still only the rows in view.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    f.view->rowDelegate()->resetPaintedRowsForTesting();
    list->viewport()->repaint();
    EXPECT_GT(f.view->rowDelegate()->paintedRowsForTesting(), 0);
    EXPECT_LE(f.view->rowDelegate()->paintedRowsForTesting(), bound);
    // No widget per note: the whole section holds far fewer widgets than rows in view.
    EXPECT_LT(f.widgetCount(), 150);
    testing::saveScreenshot(f.view->grab().toImage(), "notesview", "notes-20000");
}

TEST(NotesView, SearchBuildsNoRowWidgetAndNeverResets)
{
    GeneratedFixture f(20000);
    const qsizetype widgets = f.widgetCount();
    QSignalSpy resets(&f.view->listRows(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&f.view->listRows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&f.view->listRows(), &QAbstractItemModel::rowsInserted);
    // Narrowing, widening and clearing back to the full list.
    for (const char* query : {"n", "no", "note 1", "note 19999", "note 1", ""}) {
        SCOPED_TRACE(query);
        f.view->searchField()->setText(QString::fromLatin1(query));
        // Delivers deferred deletes so widgets already scheduled for deletion are gone before
        // counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(f.widgetCount(), widgets);
    }
    f.view->searchField()->setText("note 19999");
    // One heading and the single match.
    ASSERT_EQ(f.view->listRows().rowCount(), 2);
    EXPECT_EQ(f.view->listRows().rows()[1].note->id, "note-19999");
    // Filtering removes and inserts rows instead of resetting the model.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(removed.count(), 0);
    EXPECT_GT(inserted.count(), 0);
}

TEST(NotesView, ArchiveChangeUpdatesRowsInPlaceAndKeepsTheScroll)
{
    GeneratedFixture f(2000);
    QListView* list = f.view->listView();
    // Scrolls away from the top so a reset would show as a jump back.
    list->verticalScrollBar()->setValue(5000);
    QCoreApplication::processEvents();
    const QModelIndex top = list->indexAt(QPoint(20, 10));
    ASSERT_TRUE(top.isValid());
    const QString topId = top.data(NoteRowsModel::noteIdRole).toString();
    const qsizetype widgets = f.widgetCount();

    QSignalSpy resets(&f.view->listRows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&f.view->listRows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&f.view->listRows(), &QAbstractItemModel::dataChanged);
    // A new note on top, the tenth one renamed.
    f.archive.land(generatedNote(-1, f.now), 10); // a new note on top, the tenth one renamed
    f.refresh();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // The second signal argument is the first inserted row: row 1, under the heading at row 0.
    EXPECT_EQ(inserted[0][1].toInt(), 1); // below the "Today" heading
    EXPECT_GE(changed.count(), 1);
    // Heading at 0, new note at 1, note-0 to note-9 at 2 to 11, so note-10 sits at row 12.
    EXPECT_EQ(f.view->listRows().rows()[11 + 1].note->title, "Generated note 10 (edited)");
    EXPECT_EQ(f.widgetCount(), widgets);
    // The list did not jump back to the top.
    EXPECT_GE(list->verticalScrollBar()->value(), 5000);
    // Lets any queued layout run before checking that the scroll was not reset.
    QCoreApplication::processEvents();
    EXPECT_NE(list->verticalScrollBar()->value(), 0);
}

TEST(NotesView, KeysMoveTheSelectionOverHeadings)
{
    GeneratedFixture f(3);
    f.view->model().select(QStringLiteral("note-0"));
    f.view->listView()->setFocus();
    // Down from note-0 lands on note-1.
    QTest::keyClick(f.view->listView(), Qt::Key_Down);
    EXPECT_EQ(f.view->model().selectedId(), QStringLiteral("note-1"));
    QTest::keyClick(f.view->listView(), Qt::Key_Up);
    // Up from the first note stays there instead of landing on the heading above it.
    QTest::keyClick(f.view->listView(), Qt::Key_Up); // at the top already
    EXPECT_EQ(f.view->model().selectedId(), QStringLiteral("note-0"));
    // A click on a row selects its note.
    const QRect cell = f.view->listView()->visualRect(f.view->listRows().index(f.view->listRows().rowOf("note-2")));
    QTest::mouseClick(f.view->listView()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(f.view->model().selectedId(), QStringLiteral("note-2"));
}

TEST(NotesView, GeometryOfTheSection)
{
    ViewFixture f;
    f.showAndLoad();
    auto* list = f.view->findChild<QWidget*>("listPane");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->width(), 300);
    auto* search = f.view->findChild<QWidget*>("searchField");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->height(), 28);
    // The field's offset from the view's top edge.
    EXPECT_EQ(search->mapTo(f.view.get(), QPoint(0, 0)).y(), 34);
    int notes = 0;
    for (int row = 0; row < f.view->listRows().rowCount(); ++row) {
        if (f.view->listRows().rows()[std::size_t(row)].isHeading())
            continue;
        ++notes;
        const QRect cell = f.view->listView()->visualRect(f.view->listRows().index(row));
        // Each cell is two pixels taller than the row drawn inside it.
        EXPECT_EQ(ArchiveNoteRow::rowRect(cell).height(), 52);
        EXPECT_EQ(cell.height(), 52 + 2);
    }
    EXPECT_EQ(notes, 4);
    auto* column = f.view->findChild<QWidget*>("detailColumn");
    ASSERT_NE(column, nullptr);
    EXPECT_LE(column->width(), 688);
    EXPECT_EQ(f.view->model().selectedId(), QStringLiteral("n-today")); // the first listed note
    // One timeline item per run of n-today.
    EXPECT_EQ(f.view->findChildren<RunTimelineItem*>().size(), 3);
    // Showing the section does not move focus into the search field.
    EXPECT_FALSE(f.view->searchField()->hasFocus());
}

TEST(NotesView, ScreenshotsLightAndDark)
{
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        // A new fixture per appearance, so each pass starts from a fresh view.
        ViewFixture f;
        ThemeScope::pin(f.view.get(), appearance);
        f.showAndLoad();
        // The section at its window size (the widget overload would shrink it to its size hint).
        testing::saveScreenshot(f.view->grab().toImage(), "notesview", QStringLiteral("notes-section-%1").arg(appearance));
        // The last run: its deliverables below the answer.
        auto* detail = f.view->findChild<QScrollArea*>("detail");
        // Scrolls to the bottom, where the last run's deliverables are.
        detail->verticalScrollBar()->setValue(detail->verticalScrollBar()->maximum());
        testing::saveScreenshot(f.view->grab().toImage(), "notesview",
                                QStringLiteral("notes-section-%1-end").arg(appearance));
        // A failed run.
        f.view->model().select(QStringLiteral("n-yesterday"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->model().detail().has_value(); }, tovi::testing::kPatienceMs));
        f.settle();
        testing::saveScreenshot(f.view->grab().toImage(), "notesview",
                                QStringLiteral("notes-section-%1-failed").arg(appearance));
    }
}

TEST(NotesView, SearchNarrowsAndReportsNoMatch)
{
    ViewFixture f;
    f.showAndLoad();
    // Matching ignores case: "LOGIN" finds "Fix login".
    f.view->searchField()->setText("LOGIN");
    ASSERT_EQ(f.view->listRows().rowCount(), 2); // "Today" and the note
    EXPECT_EQ(f.view->listRows().rows()[1].note->id, "n-today");
    f.view->searchField()->setText("zzz");
    auto* noMatch = f.view->findChild<QLabel*>("noMatch");
    ASSERT_NE(noMatch, nullptr);
    EXPECT_TRUE(noMatch->isVisible());
    EXPECT_EQ(noMatch->text(), QStringLiteral("Nothing matches \u201czzz\u201d."));
    // Filtering changes the list only; the detail keeps the selected note.
    EXPECT_TRUE(f.view->model().detail().has_value()); // the detail keeps the selected note
    testing::saveScreenshot(f.view->grab().toImage(), "notesview", "notes-no-match");
}

TEST(NotesView, SearchFocusRequestFocusesTheField)
{
    ViewFixture f;
    f.showAndLoad();
    f.view->activateWindow();
    f.nav.requestSearchFocus();
    // Either check passes, since hasFocus depends on the window really being active.
    EXPECT_TRUE(f.view->searchField()->hasFocus() || QApplication::focusWidget() == f.view->searchField());
}

TEST(NotesView, DeleteDialogDeletesTheNoteItWasAskedFor)
{
    ViewFixture f;
    f.showAndLoad();
    f.view->model().requestDelete("n-today");
    // The confirmation opens once that note's detail is shown, which names it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->deleteDialog() != nullptr; }, tovi::testing::kPatienceMs));
    QMessageBox* box = f.view->deleteDialog();
    EXPECT_EQ(f.view->model().detail()->id, "n-today");
    EXPECT_EQ(box->text(), QStringLiteral("Delete \u201c"
                                          "Fix login\u201d and its 3 runs?"));
    // Plain text, so a title is never read as markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    QPushButton* remove = nullptr;
    // The delete button is found by its text.
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Delete from this computer")
            remove = qobject_cast<QPushButton*>(b);
    ASSERT_NE(remove, nullptr);
    remove->click();
    // The library holds three notes once the deletion and the refresh that follows have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.library.notes().size() == 3; }, tovi::testing::kPatienceMs));
    EXPECT_FALSE(f.view->model().selectedId().has_value());
    // Reads the store itself: only n-today is gone.
    EXPECT_TRUE(f.archive.store.loadNote("n-week").has_value());
    EXPECT_FALSE(f.archive.store.loadNote("n-today").has_value());
}

TEST(NotesView, EscapeCancelsTheDialog)
{
    ViewFixture f;
    f.showAndLoad();
    f.view->model().requestDelete("n-week");
    // The confirmation opens once that note's detail is shown, which names it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->deleteDialog() != nullptr; }, tovi::testing::kPatienceMs));
    QMessageBox* box = f.view->deleteDialog();
    EXPECT_EQ(f.view->model().detail()->id, "n-week");
    // Escape cancels the dialog, which clears the model's request.
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.view->model().deleteRequest().has_value(); }, tovi::testing::kPatienceMs));
    f.settle(); // a delete would have run on the pool and refreshed the list
    // Nothing was deleted.
    EXPECT_EQ(f.library.notes().size(), 4u);
}

// A file that can run programs: the refusal offers "Show in Folder", one box at a time, and none
// while the section is hidden (as in Deliverables).
TEST(NotesView, RefusedOpenOffersShowInFolderOnceAndOnlyWhileShown)
{
    ViewFixture f;
    f.showAndLoad();
    // Emitted directly, as the opener would after refusing a file.
    Q_EMIT f.opener.openRefused(QStringLiteral("/data/r1/first.desktop"));
    QPointer<QMessageBox> first = f.view->refusalDialog();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    // A second refusal replaces the first box; the first may already be deleted, hence the
    // QPointer.
    Q_EMIT f.opener.openRefused(QStringLiteral("/data/r1/app.desktop"));
    QMessageBox* box = f.view->refusalDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(!first || !first->isVisible());
    // The text names only the file, while Show in Folder below gets the full path.
    EXPECT_EQ(box->text(), QStringLiteral("\u201capp.desktop\u201d can run programs, so Tovi does not open it."));
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Show in Folder")
            b->click();
    // Show in Folder hands the full path to the desktop port and closes the box.
    EXPECT_EQ(f.desktop.shownItems, QList<QStringList>{QStringList{QStringLiteral("/data/r1/app.desktop")}});
    EXPECT_EQ(f.view->refusalDialog(), nullptr);

    f.view->hide();
    // While the section is hidden, a refusal opens no box.
    Q_EMIT f.opener.openRefused(QStringLiteral("/data/r1/app.desktop"));
    EXPECT_EQ(f.view->refusalDialog(), nullptr);
}

TEST(NotesView, ALandingRunIsAddedToTheDetailInPlace)
{
    ViewFixture f;
    // Shorter than the default, so the detail scrolls and the bar's maximum exceeds 100.
    f.view->resize(1080, 500);
    f.showAndLoad();
    ASSERT_EQ(f.view->model().selectedId(), QStringLiteral("n-today"));
    auto items = f.view->findChildren<RunTimelineItem*>();
    ASSERT_EQ(items.size(), 3);
    QPointer<RunTimelineItem> first = items[0];
    // Closing a run is user state that a rebuild would lose.
    first->toggle(); // the user closes the first run
    ASSERT_FALSE(first->isOpen());
    QCoreApplication::processEvents();
    auto* detail = f.view->findChild<QScrollArea*>("detail");
    QScrollBar* bar = detail->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(100);

    NoteRun run;
    run.id = "n-today-run-landed";
    run.prompt = "One more thing";
    run.response = "Done.";
    run.project = "web";
    run.startedAt = toSystemTime(f.archive.now);
    f.archive.store.setClockForTesting([t = toSystemTime(f.archive.now)] { return t; });
    // A fourth run added to the shown note through the real store.
    ASSERT_TRUE(f.archive.store.recordRun("n-today", "Fix login", run));
    f.library.refresh();
    // Waits until the shown detail has four runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->model().detail() && f.view->model().detail()->runs.size() == 4; },
                                tovi::testing::kPatienceMs));
    QCoreApplication::processEvents();

    items = f.view->findChildren<RunTimelineItem*>();
    ASSERT_EQ(items.size(), 4);
    // The QPointer would be null had the item been deleted and rebuilt.
    ASSERT_FALSE(first.isNull());  // the same item, not rebuilt
    EXPECT_FALSE(first->isOpen()); // and still closed
    EXPECT_EQ(bar->value(), 100);  // the scroll position stays
    // Flushes deferred deletes so findChild sees only the live header.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* header = f.view->findChild<QWidget*>("detailHeader");
    ASSERT_NE(header, nullptr);
    auto* meta = header->findChild<QLabel*>("meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->text().endsWith("4 runs"));
}

TEST(NotesView, PendingNoteIsOpenedAndCleared)
{
    ViewFixture f;
    f.showAndLoad();
    // Opening a note while the section is shown selects it at once and leaves nothing pending.
    f.nav.openNote("n-week");
    EXPECT_FALSE(f.nav.hasPendingNote());
    EXPECT_EQ(f.view->model().selectedId(), QStringLiteral("n-week"));
}

} // namespace
} // namespace tovi::app

/*
 * Tests the notes section widget against an archive written through the real NoteStore and
 * ArtifactStore, so the list, detail and delete paths run over real files. Archive records four
 * notes of different ages: one failed, and one with three runs and deliverables. ViewFixture waits
 * for NotesLibrary to load all four notes before it builds NotesView from its services. Tests call
 * showAndLoad, which shows the view and waits for the selected note's detail. They then call
 * settle, which drains the thread pool and posted events so layouts asked for by background reads
 * are applied.
 */
#include "widgets/NotesView.hpp"

#include "core/AppEvents.hpp"
#include "core/AppNavigation.hpp"
#include "core/ArchiveTime.hpp"
#include "core/ClaudeResume.hpp"
#include "core/DeliverableOpener.hpp"
#include "core/Font.hpp"
#include "core/NotesLibrary.hpp"
#include "core/NotesViewModel.hpp"
#include "core/TerminalPort.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/ArchiveNoteRow.hpp"
#include "widgets/RunTimelineItem.hpp"
#include "widgets/ThemeScope.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;

// Records each command instead of opening a terminal, and reports success.
class NullTerminal final : public TerminalPort {
public:
    bool openTerminal(const QStringList& command, const QString&) override
    {
        commands.append(command);
        return true;
    }
    QList<QStringList> commands;
};

// Exercises headings, emphasis, links, inline code, fenced code with an over-long line, bullet and
// numbered items, a quote and a rule.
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
    ArtifactStore artifacts{dir / "artifacts"};
    NoteStore store{dir / "notes", &artifacts};
    QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(15, 0), Qt::UTC);

    Archive()
    {
        artifacts.setSyncBlobsForTesting(false);
        // n-yesterday is the only note with a nonzero exit code, and n-today the only one with
        // deliverables.
        record("n-earlier", "Tidy the README", "docs", now.addDays(-20), 0, "Short answer.", {});
        record("n-week", "Bump dependencies", "api", now.addDays(-3), 0, "Done: 4 packages.", {"Bash", "Read", "Read"});
        record("n-yesterday", "Flaky upload test", "app", now.addDays(-1), 1, "It still fails on CI.", {"Bash"});
        record("n-today", "Fix login", "web", now.addSecs(-3600), 0, kAnswer, {"Read", "Read", "Edit", "Bash", "Grep", "Glob"},
               true);
    }

    void record(const std::string& id, const std::string& title, const std::string& project, const QDateTime& at,
                int exitCode, const std::string& response, std::vector<std::string> tools, bool deliverables = false)
    {
        // Pins the store's clock to at for this note's writes, so its update time does not depend
        // on when the test runs.
        store.setClockForTesting([t = toSystemTime(at)] { return t; });
        // n-today gets three runs and every other note one; the view tests expect 3 timeline items
        // and "its 3 runs" for it.
        for (int i = 0; i < (id == "n-today" ? 3 : 1); ++i) {
            NoteRun run;
            run.id = id + "-run-" + std::to_string(i);
            run.prompt = "Please look at " + title + " (" + std::to_string(i + 1) + ")";
            run.response = response;
            run.project = project;
            // cwd sits under the HOME folder, which the view is also given.
            run.cwd = (fs::path(qEnvironmentVariable("HOME").toStdString()) / "Code" / project).string();
            run.exitCode = exitCode;
            // Runs start 120 s before at, one second apart, in recording order.
            run.startedAt = toSystemTime(at.addSecs(-120 + i));
            run.durationMs = 83000;
            run.tokens = 12400;
            run.tools = tools;
            // Only the third run of a note with deliverables gets artifacts, ingested from a
            // staging folder holding a markdown report, a 2048-byte file and a diff.
            if (deliverables && i == 2) {
                const fs::path staging = dir / "staging" / run.id;
                tovi::testing::writeFile(staging / "report.md", "# Report\n");
                tovi::testing::writeFile(staging / "screenshot.png", std::string(2048, 'x'));
                run.artifacts = artifacts.ingest(run.id, id, staging, "diff --git a/x b/x\n+1\n", "");
            }
            store.recordRun(id, title, run);
        }
    }
};

// Members are built in order: the library reads the archive through notes on the fake clock, and
// the view is made in the constructor once the library has loaded.
struct ViewFixture {
    Archive archive;
    NoteStoreArchive notes{archive.store};
    AppEvents events;
    testing::FakeClock clock{archive.now};
    QThreadPool pool;
    NotesLibrary library{notes, events, clock, pool};
    AppNavigation nav;
    testing::FakeDesktopPort desktop;
    DeliverableOpener opener{archive.artifacts, desktop, pool};
    NullTerminal terminal;
    ClaudeResume resume{terminal, archive.dir / "projects"};
    std::unique_ptr<NotesView> view;

    ViewFixture()
    {
        Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
        // Waits for all four notes and for the refresh to end, so the view starts from a complete
        // list.
        EXPECT_TRUE(QTest::qWaitFor([&] { return library.notes().size() == 4 && !library.isRefreshingForTesting(); }));
        view = std::make_unique<NotesView>(NotesView::Services{library, nav, desktop, opener, resume, clock,
                                                               [] { return QStringLiteral("/opt/claude"); },
                                                               qEnvironmentVariable("HOME")});
        view->resize(1100, 720);
    }
    ~ViewFixture()
    {
        // The view goes first and the pool is drained next, before the stores and the temporary
        // folder are destroyed.
        view.reset();
        pool.waitForDone();
    }
    void showAndLoad()
    {
        view->show();
        // A value in detail means the selected note's runs have been read.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->model().detail().has_value(); }));
        settle();
    }
    // Background reads end and their results, and the layouts they ask for, are applied.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        pool.waitForDone();
        // Delivers the events that pool jobs posted, such as their results, after waitForDone.
        QCoreApplication::sendPostedEvents();
    }
};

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
    // The search field's top sits 34 px below the view's top.
    EXPECT_EQ(search->mapTo(f.view.get(), QPoint(0, 0)).y(), 34);
    const auto rows = f.view->findChildren<ArchiveNoteRow*>();
    ASSERT_EQ(rows.size(), 4);
    for (ArchiveNoteRow* row : rows)
        EXPECT_EQ(row->height(), 52);
    auto* column = f.view->findChild<QWidget*>("detailColumn");
    ASSERT_NE(column, nullptr);
    EXPECT_LE(column->width(), 688);
    EXPECT_EQ(f.view->model().selectedId(), QStringLiteral("n-today")); // the first listed note
    // Each of n-today's three runs gets a timeline item.
    EXPECT_EQ(f.view->findChildren<RunTimelineItem*>().size(), 3);
    // Loading the view doesn't move focus into the search field.
    EXPECT_FALSE(f.view->searchField()->hasFocus());
}

TEST(NotesView, ScreenshotsLightAndDark)
{
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        ViewFixture f;
        // The theme is pinned before showing, so the first paint already uses it.
        ThemeScope::pin(f.view.get(), appearance);
        f.showAndLoad();
        // The section at its window size (the widget overload would shrink it to its size hint).
        testing::saveScreenshot(f.view->grab().toImage(), "notesview", QStringLiteral("notes-section-%1").arg(appearance));
        // The last run: its deliverables below the answer.
        auto* detail = f.view->findChild<QScrollArea*>("detail");
        detail->verticalScrollBar()->setValue(detail->verticalScrollBar()->maximum());
        testing::saveScreenshot(f.view->grab().toImage(), "notesview", QStringLiteral("notes-section-%1-end").arg(appearance));
        // A failed run.
        f.view->model().select(QStringLiteral("n-yesterday"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->model().detail().has_value(); }));
        f.settle();
        testing::saveScreenshot(f.view->grab().toImage(), "notesview", QStringLiteral("notes-section-%1-failed").arg(appearance));
    }
}

TEST(NotesView, SearchNarrowsAndReportsNoMatch)
{
    ViewFixture f;
    f.showAndLoad();
    // Matching ignores case: "LOGIN" finds "Fix login".
    f.view->searchField()->setText("LOGIN");
    // Removed rows are deleted later; delivering deferred deletes leaves findChildren with only
    // the remaining row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.view->findChildren<ArchiveNoteRow*>().size(), 1);
    f.view->searchField()->setText("zzz");
    auto* noMatch = f.view->findChild<QLabel*>("noMatch");
    ASSERT_NE(noMatch, nullptr);
    EXPECT_TRUE(noMatch->isVisible());
    // The query is shown between curly quotes.
    EXPECT_EQ(noMatch->text(), QStringLiteral("Nothing matches \u201czzz\u201d."));
    EXPECT_TRUE(f.view->model().detail().has_value()); // the detail keeps the selected note
    testing::saveScreenshot(f.view->grab().toImage(), "notesview", "notes-no-match");
}

TEST(NotesView, SearchFocusRequestFocusesTheField)
{
    ViewFixture f;
    f.showAndLoad();
    f.view->activateWindow();
    f.nav.requestSearchFocus();
    EXPECT_TRUE(f.view->searchField()->hasFocus() || QApplication::focusWidget() == f.view->searchField());
}

TEST(NotesView, DeleteDialogDeletesTheNoteItWasAskedFor)
{
    ViewFixture f;
    f.showAndLoad();
    // requestDelete opens the dialog that the view exposes through deleteDialog.
    f.view->model().requestDelete("n-today");
    QMessageBox* box = f.view->deleteDialog();
    ASSERT_NE(box, nullptr);
    // Plain text format keeps any markup in a note title inert.
    EXPECT_EQ(box->text(), QStringLiteral("Delete \u201c""Fix login\u201d and its 3 runs?"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    QPushButton* remove = nullptr;
    // Picks the button by its label, because the box holds other buttons besides it.
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Delete from this computer")
            remove = qobject_cast<QPushButton*>(b);
    ASSERT_NE(remove, nullptr);
    remove->click();
    // Deletion finishes asynchronously, so the test waits until the library lists three notes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.library.notes().size() == 3; }));
    // The deleted note was the selected one, so no selection remains.
    EXPECT_FALSE(f.view->model().selectedId().has_value());
    EXPECT_TRUE(f.archive.store.loadNote("n-week").has_value());
    EXPECT_FALSE(f.archive.store.loadNote("n-today").has_value());
}

TEST(NotesView, EscapeCancelsTheDialog)
{
    ViewFixture f;
    f.showAndLoad();
    f.view->model().requestDelete("n-week");
    QMessageBox* box = f.view->deleteDialog();
    ASSERT_NE(box, nullptr);
    // Escape clears the delete request without deleting anything.
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.view->model().deleteRequest().has_value(); }));
    f.settle(); // a delete would have run on the pool and refreshed the list
    EXPECT_EQ(f.library.notes().size(), 4u);
}

TEST(NotesView, PendingNoteIsOpenedAndCleared)
{
    ViewFixture f;
    f.showAndLoad();
    // openNote selects the note, and the pending entry is cleared once the view takes it.
    f.nav.openNote("n-week");
    EXPECT_FALSE(f.nav.hasPendingNote());
    EXPECT_EQ(f.view->model().selectedId(), QStringLiteral("n-week"));
}

} // namespace
} // namespace tovi::app

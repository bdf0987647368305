/*
 * Tests the archive totals and NotesLibrary. NotesLibrary reads a note archive on a thread pool
 * and publishes notes, recent runs and totals on the GUI thread. Each library test builds a fresh
 * LibraryFixture, then constructs a library that starts its first refresh by itself, then waits
 * for refreshed or for a condition before checking. A store change made on any thread reaches the
 * library as a notification and leads to a refresh. LatchedArchive holds the first read, so a
 * notification can arrive while that read is still running.
 */
#include "core/archive/NotesLibrary.hpp"
#include "support/Patience.hpp"

#include "app/notes/NotesFixture.hpp"
#include "core/archive/ArchiveTime.hpp"
#include "core/base/AppEvents.hpp"
#include "store/ArtifactStore.hpp"
#include "support/TestEnvironment.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

namespace tovi::app {
namespace {

using notestest::epochSeconds;
using notestest::makeRun;
using notestest::StillClock;

// A fixed "now" in epoch seconds; every run's start is given as some number of seconds before it.
constexpr std::int64_t kNow = 1'800'000'000;

TEST(ArchiveStats, Totals)
{
    const SystemTime now = epochSeconds(kNow);
    // Builds a run that started startedAgo seconds before kNow, lasted ms milliseconds and has an
    // optional cost.
    auto run = [&](std::int64_t startedAgo, std::int64_t ms, std::optional<double> cost) {
        NoteRun r = makeRun("r", epochSeconds(kNow - startedAgo), ms);
        r.costUsd = cost;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<NoteRun> runs;
        ArchiveStats want;
    };
    // The expected fields are total runs, total duration, total cost, runs this week, and latest
    // start. A run started 604800 s ago falls outside the week and one started 604799 s ago falls
    // inside it. Costs 0.25, absent and 0.5 sum to 0.75, and durations 100 + 200 + 0 sum to 300.
    const Case kCases[] = {
        {"empty", {}, {}},
        {"exactly a week old is not this week", {run(604800, 5, std::nullopt)}, {1, 5, 0.0, 0, epochSeconds(kNow - 604800)}},
        {"a second younger is", {run(604799, 5, 0.0)}, {1, 5, 0.0, 1, epochSeconds(kNow - 604799)}},
        {"costs add, absent adds nothing",
         {run(10, 100, 0.25), run(20, 200, std::nullopt), run(5, 0, 0.5)},
         {3, 300, 0.75, 3, epochSeconds(kNow - 5)}},
        {"latest start wins wherever it stands",
         {run(50, 1, {}), run(1, 1, {}), run(9, 1, {})},
         {3, 3, 0.0, 3, epochSeconds(kNow - 1)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveStats::of(c.runs, now), c.want);
    }
}

// A store on a temporary folder with its own artifact store, and the library's collaborators.
struct LibraryFixture {
    tovi::testing::TempDir dir;
    NotificationCenter notifications;
    ArtifactStore artifacts{dir / "artifacts"};
    // Takes the artifact store declared above it, so that store is built first.
    NoteStore store{notifications, dir / "notes", &artifacts};
    NoteStoreArchive archive{store};
    AppEvents events{notifications};
    // The clock stands still at kNow, so "this week" is always counted against the same instant.
    StillClock clock{toDateTime(epochSeconds(kNow))};
    // Declared last, so it is the first field destroyed. QThreadPool's destructor waits for its
    // tasks, so they finish before the store they read goes.
    QThreadPool pool;
};

// Holds the first listNotes() until released.
class LatchedArchive final : public NoteArchive {
public:
    explicit LatchedArchive(NoteArchive& inner)
        : m_inner(inner)
    {
    }
    std::vector<NoteRecord> listNotes() override
    {
        // Only the first call blocks, because exchange returns true for every later call and those
        // pass straight through.
        if (!m_held.exchange(true)) {
            // Lets waitEntered() return, then blocks this pool thread until release() is called.
            m_entered.count_down();
            m_release.wait();
        }
        return m_inner.listNotes();
    }
    std::vector<NoteRunPair> recentRuns(std::int64_t limit) override { return m_inner.recentRuns(limit); }
    std::optional<StoredNote> loadNote(const std::string& id) override { return m_inner.loadNote(id); }
    void deleteNote(const std::string& id) override { m_inner.deleteNote(id); }

    void waitEntered() { m_entered.wait(); }
    void release() { m_release.count_down(); }

private:
    NoteArchive& m_inner;
    std::atomic<bool> m_held{false};
    // Each latch counts down once, so each can be waited on and released exactly once.
    std::latch m_entered{1};
    std::latch m_release{1};
};

TEST(NotesLibrary, EmptyArchivePublishesEmptyValues)
{
    LibraryFixture f;
    NotesLibrary library(f.archive, f.events, f.clock, f.pool);
    QSignalSpy refreshed(&library, &NotesLibrary::refreshed);
    // Nothing is recorded, so this refreshed signal comes from the refresh the constructor starts.
    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_TRUE(library.notes().empty());
    EXPECT_TRUE(library.recentRuns().empty());
    EXPECT_EQ(library.stats(), ArchiveStats{});
}

// A run the archive could not keep shows in Activity's banner (reported from a run's thread,
// changed on the GUI thread) until dismissed; a later failure replaces the text.
TEST(NotesLibrary, UnsavedRunBannerShowsUntilDismissed)
{
    LibraryFixture f;
    NotesLibrary library(f.archive, f.events, f.clock, f.pool);
    QSignalSpy changed(&library, &NotesLibrary::unsavedRunBannerChanged);
    EXPECT_EQ(library.unsavedRunBanner(), QString());
    std::thread runEnd([&] { library.reportUnsavedRun("Fix login", "cannot write index.json: Read-only file system"); });
    runEnd.join();
    // The report is handed to the GUI thread, so the banner keeps its old value until the event
    // loop runs.
    EXPECT_EQ(library.unsavedRunBanner(), QString()); // not before the GUI thread has run
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(library.unsavedRunBanner(),
              "A run of Fix login could not be saved (cannot write index.json: Read-only file system)");

    library.reportUnsavedRun("Other", "no space");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(library.unsavedRunBanner(), "A run of Other could not be saved (no space)");
    library.dismissUnsavedRunBanner();
    EXPECT_EQ(library.unsavedRunBanner(), QString());
    // The three changes are two reports and one dismissal. Dismissing a banner that is already
    // empty emits nothing, as the next check shows.
    EXPECT_EQ(changed.count(), 3);
    library.dismissUnsavedRunBanner();
    EXPECT_EQ(changed.count(), 3);
}

TEST(NotesLibrary, RecentRunsAreCutAt200AndTotalsCountAll)
{
    LibraryFixture f;
    // 250 runs spread over five notes by i % 5, with start times rising with i from kNow - 1000.
    // Every run is therefore within the week.
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(f.store.recordRun("note-" + std::to_string(i % 5), "",
                                      makeRun("run-" + std::to_string(i), epochSeconds(kNow - 1000 + i))));
    NotesLibrary library(f.archive, f.events, f.clock, f.pool);
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.stats().totalRuns == 250 && !library.isRefreshingForTesting(); },
                                tovi::testing::kPatienceMs));
    ASSERT_EQ(library.recentRuns().size(), 200u);
    // The newest 200 runs are kept, newest first: run-249 down to run-50, since 249 - 199 = 50.
    EXPECT_EQ(library.recentRuns().front().run.id, "run-249");
    EXPECT_EQ(library.recentRuns().back().run.id, "run-50");
    EXPECT_EQ(library.notes().size(), 5u);
    // run-249 belongs to note-4, because 249 % 5 = 4.
    EXPECT_EQ(library.notes().front().id, "note-4"); // the note of the latest recording first
    EXPECT_EQ(library.stats().runsThisWeek, 250);
}

TEST(NotesLibrary, RunRecordedOnAPlainThreadRefreshesOnTheGuiThread)
{
    LibraryFixture f;
    NotesLibrary library(f.archive, f.events, f.clock, f.pool);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library.isRefreshingForTesting(); }, tovi::testing::kPatienceMs));

    Qt::HANDLE publishedOn = nullptr;
    // Passing the library as context object delivers the call on the library's thread, so
    // publishedOn records the thread the signal came from.
    QObject::connect(&library, &NotesLibrary::notesChanged, &library, [&] { publishedOn = QThread::currentThreadId(); });
    std::thread recorder([&] {
        EXPECT_TRUE(f.store.recordRun("n1", "Fix login", makeRun("r1", epochSeconds(kNow - 10))));
    });
    recorder.join();

    ASSERT_TRUE(QTest::qWaitFor([&] { return library.notes().size() == 1; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(library.notes().front().title, "Fix login");
    EXPECT_EQ(publishedOn, QThread::currentThreadId());
    ASSERT_EQ(library.recentRuns().size(), 1u);
    EXPECT_EQ(library.recentRuns().front().note.id, "n1");
}

TEST(NotesLibrary, RunRecordedWhileAReadIsHeldEndsUpPublished)
{
    LibraryFixture f;
    LatchedArchive latched(f.archive);
    NotesLibrary library(latched, f.events, f.clock, f.pool);
    // Waits until the first read has entered listNotes(), so the run recorded next is certainly
    // absent from that read.
    latched.waitEntered(); // the first read is inside listNotes(), before the run exists

    std::thread recorder([&] { EXPECT_TRUE(f.store.recordRun("n1", "Late", makeRun("r1", epochSeconds(kNow - 10)))); });
    recorder.join();
    // Created before the held read finishes, so the spy counts that read's refreshed signal as
    // well as later ones.
    QSignalSpy refreshed(&library, &NotesLibrary::refreshed);
    // The notification arrives while the read is held: it must be remembered, not run side by side.
    QCoreApplication::processEvents();
    EXPECT_TRUE(library.isRefreshingForTesting());

    latched.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() >= 2 && !library.isRefreshingForTesting(); },
                                tovi::testing::kPatienceMs));
    ASSERT_EQ(library.notes().size(), 1u);
    EXPECT_EQ(library.notes().front().title, "Late");
    // Exactly two: the held read, then one re-read for the notification that arrived during it.
    EXPECT_EQ(refreshed.count(), 2); // the held read, then exactly one more
}

TEST(NotesLibrary, DeleteRemovesTheNoteOnceTheStoreHasAnnouncedIt)
{
    LibraryFixture f;
    ASSERT_TRUE(f.store.recordRun("keep", "Keep", makeRun("k1", epochSeconds(kNow - 20))));
    ASSERT_TRUE(f.store.recordRun("gone", "Gone", makeRun("g1", epochSeconds(kNow - 10))));
    NotesLibrary library(f.archive, f.events, f.clock, f.pool);
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.notes().size() == 2 && !library.isRefreshingForTesting(); },
                                tovi::testing::kPatienceMs));

    library.deleteNote("gone");
    // deleteNote only asks the store; the published list changes only after the store's
    // notification has been handled.
    EXPECT_EQ(library.notes().size(), 2u); // nothing changes before the notification
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.notes().size() == 1; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(library.notes().front().id, "keep");
    ASSERT_EQ(library.recentRuns().size(), 1u);
    EXPECT_EQ(library.stats().totalRuns, 1);
}

TEST(NotesLibrary, LoadNoteReadsOnThePool)
{
    LibraryFixture f;
    ASSERT_TRUE(f.store.recordRun("n1", "One", makeRun("r1", epochSeconds(kNow - 20))));
    NotesLibrary library(f.archive, f.events, f.clock, f.pool);
    // The read runs on the pool and returns a future. An unknown id gives a result that holds no
    // note.
    auto note = library.loadNote("n1");
    note.waitForFinished();
    ASSERT_TRUE(note.result().has_value());
    EXPECT_EQ(note.result()->runs.size(), 1u);
    auto missing = library.loadNote("nope");
    missing.waitForFinished();
    EXPECT_FALSE(missing.result().has_value());
}

} // namespace
} // namespace tovi::app

/*
 * Drives NotesViewModel against a real NotesLibrary built over an in-memory archive whose note
 * loads can be held and released per id, so each test decides the order in which background loads
 * finish. Each test fills the archive first, then calls ViewFixture::start, which builds the
 * library, waits out its first refresh and only then builds the model. It then drives selection,
 * pending notes and delete confirmation, and waits on the model's detail or on the archive's
 * counters. A held load blocks a pool thread until it is released, so every hold must be released
 * before the fixture's destructor waits for the pool. The last test checks the static headerMeta
 * formatter against a table of cases.
 */
#include "core/notes/NotesViewModel.hpp"
#include "support/Patience.hpp"

#include "app/notes/NotesFixture.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace tovi::app {
namespace {

using notestest::epochSeconds;

// An in-memory archive whose note loads can be held per id until released.
class HeldArchive final : public NoteArchive {
public:
    // Returns a copy under the lock, because pool threads read the listing while the test thread
    // may add or remove notes.
    std::vector<NoteRecord> listNotes() override
    {
        std::lock_guard lock(m_mutex);
        return m_notes;
    }
    std::vector<NoteRunPair> recentRuns(std::int64_t) override { return {}; }
    // Runs on a pool thread; unknown ids yield nullopt rather than a note.
    std::optional<StoredNote> loadNote(const std::string& id) override
    {
        std::unique_lock lock(m_mutex);
        // Blocks while the id is held; the predicate is re-checked on every notify_all from
        // release and after spurious wakeups.
        m_wake.wait(lock, [&] { return !m_held.count(id); });
        // Counted only after the hold is passed, so loads() tells a test that a released load has
        // really run: in StaleLoadIsDropped, b's load makes 1 and the released load of a makes 2.
        ++m_loads;
        auto it = m_stored.find(id);
        return it == m_stored.end() ? std::nullopt : std::optional(it->second);
    }
    void deleteNote(const std::string& id) override
    {
        std::lock_guard lock(m_mutex);
        // Records the id instead of removing anything, so tests can check exactly which note the
        // model asked to delete.
        m_deleted.push_back(id);
    }

    // Adds both the listed record and a loadable note with `runs` runs; add("b", "B", 2) gives
    // runs "b-0" and "b-1", starting 100 and 101 seconds after the epoch.
    void add(const std::string& id, const std::string& title, int runs)
    {
        std::lock_guard lock(m_mutex);
        NoteRecord record;
        record.id = id;
        record.title = title;
        record.runCount = runs;
        m_notes.push_back(record);
        StoredNote note;
        note.id = id;
        note.title = title;
        for (int i = 0; i < runs; ++i)
            note.runs.push_back(notestest::makeRun(id + "-" + std::to_string(i), epochSeconds(100 + i)));
        m_stored[id] = note;
    }
    void remove(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        // Only the listing loses the note; the stored copy stays loadable, which is enough to make
        // a refresh drop it.
        std::erase_if(m_notes, [&](const NoteRecord& n) { return n.id == id; });
    }
    // Only loads that reach the wait after this call block; a load already past it is unaffected.
    void hold(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(id);
    }
    void release(const std::string& id)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held.erase(id);
        }
        // Notifies after the lock is released so the woken loader can take the mutex at once;
        // notify_all because loads of several ids may be waiting.
        m_wake.notify_all();
    }
    std::vector<std::string> deleted()
    {
        std::lock_guard lock(m_mutex);
        return m_deleted;
    }
    int loads()
    {
        std::lock_guard lock(m_mutex);
        return m_loads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<NoteRecord> m_notes;
    std::map<std::string, StoredNote> m_stored;
    std::set<std::string> m_held;
    std::vector<std::string> m_deleted;
    int m_loads = 0;
};

// Members are declared so the archive, events, clock and pool are built before, and destroyed
// after, the library and model that use them.
struct ViewFixture {
    HeldArchive archive;
    NotificationCenter notifications;
    AppEvents events{notifications};
    notestest::StillClock clock{notestest::utc(2026, 1, 1)};
    QThreadPool pool;
    std::unique_ptr<NotesLibrary> library;
    std::unique_ptr<NotesViewModel> model;

    void start()
    {
        // Built here rather than in the constructor so a test can fill the archive before the
        // first refresh reads it.
        library = std::make_unique<NotesLibrary>(archive, events, clock, pool);
        // The model is created only after the first refresh ends, so it starts from the full list.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !library->isRefreshingForTesting(); }, tovi::testing::kPatienceMs));
        model = std::make_unique<NotesViewModel>(*library, QStringLiteral("/home/dev"));
    }
    ~ViewFixture()
    {
        // The model is built from *library, so it goes first; waitForDone then lets pool tasks
        // that still touch the archive finish before the members are destroyed.
        model.reset();
        library.reset();
        pool.waitForDone();
    }
};

TEST(NotesViewModel, PendingNoteFirstElseTheFirstListed)
{
    ViewFixture f;
    f.archive.add("a", "A", 1);
    f.archive.add("b", "B", 2);
    f.start();

    std::optional<QString> pending = QStringLiteral("b");
    // The model takes the pending id and empties the optional, so the same request is not applied
    // twice.
    f.model->consumePending(pending);
    EXPECT_FALSE(pending.has_value());
    EXPECT_EQ(f.model->selectedId(), QStringLiteral("b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->detail().has_value(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(f.model->detail()->id, "b");

    // Clearing the selection clears the detail at once, with no load.
    f.model->select(std::nullopt);
    EXPECT_FALSE(f.model->detail().has_value());
    std::optional<QString> none;
    // With no pending id and nothing selected, the first listed note, "a", is chosen.
    f.model->consumePending(none);
    EXPECT_EQ(f.model->selectedId(), QStringLiteral("a"));
}

TEST(NotesViewModel, StaleLoadIsDropped)
{
    ViewFixture f;
    f.archive.add("a", "A", 1);
    f.archive.add("b", "B", 1);
    f.start();

    // Holding a's load lets b's load, started second, finish first.
    f.archive.hold("a");
    f.model->select(QStringLiteral("a"));
    f.model->select(QStringLiteral("b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->detail().has_value(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(f.model->detail()->id, "b");

    QSignalSpy detailChanged(f.model.get(), &NotesViewModel::detailChanged);
    f.archive.release("a");
    // Two loads mean the stale load of a has run as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.archive.loads() == 2; }, tovi::testing::kPatienceMs));
    // Together with sendPostedEvents, this delivers the stale result, so the zero count below
    // means it was dropped rather than not yet delivered.
    f.pool.waitForDone(); // the load's result is posted to the GUI thread before its task ends
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(detailChanged.count(), 0);
    EXPECT_EQ(f.model->detail()->id, "b");
}

TEST(NotesViewModel, DeleteConfirmationIsBoundToItsNote)
{
    ViewFixture f;
    f.archive.add("fix", "Fix login", 3);
    f.archive.add("other", "Other", 1);
    f.start();

    // The hold keeps the detail from arriving before the check that no request is shown yet.
    f.archive.hold("fix");
    f.model->requestDelete(QStringLiteral("fix"));
    EXPECT_EQ(f.model->selectedId(), QStringLiteral("fix"));
    EXPECT_FALSE(f.model->deleteRequest().has_value()); // it waits for the note's detail, which names it
    QSignalSpy asked(f.model.get(), &NotesViewModel::deleteRequestChanged);
    f.archive.release("fix");
    // Spins the event loop until the detail has arrived and the confirmation is raised.
    ASSERT_TRUE(asked.wait());
    ASSERT_TRUE(f.model->detail().has_value());
    ASSERT_TRUE(f.model->deleteRequest().has_value());
    EXPECT_EQ(NotesViewModel::deleteTitle(f.model->deleteRequest()->title, f.model->deleteRequest()->runCount),
              QStringLiteral("Delete \u201cFix login\u201d and its 3 runs?"));

    // Selection and request clear at once, while the deletion itself runs later on the pool, hence
    // the wait on deleted().
    f.model->confirmDelete();
    EXPECT_FALSE(f.model->selectedId().has_value());
    EXPECT_FALSE(f.model->deleteRequest().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.archive.deleted().empty(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(f.archive.deleted(), (std::vector<std::string>{"fix"}));
}

TEST(NotesViewModel, SelectionChangeClearsTheConfirmation)
{
    ViewFixture f;
    f.archive.add("fix", "Fix login", 3);
    f.archive.add("other", "Other", 1);
    f.start();

    f.model->requestDelete(QStringLiteral("fix"));
    // Moving to another note drops the pending confirmation.
    f.model->select(QStringLiteral("other"));
    EXPECT_FALSE(f.model->deleteRequest().has_value());
    f.model->confirmDelete(); // a late click deletes nothing
    f.pool.waitForDone();     // a delete would run on the pool
    EXPECT_TRUE(f.archive.deleted().empty());
    EXPECT_FALSE(f.model->deleteRequest().has_value());

    f.model->requestDelete(QStringLiteral("missing")); // not listed: no dialog
    EXPECT_FALSE(f.model->deleteRequest().has_value());
}

TEST(NotesViewModel, AWaitingDeleteIsDroppedWhenTheSelectionMoves)
{
    ViewFixture f;
    f.archive.add("fix", "Fix login", 3);
    f.archive.add("other", "Other", 1);
    f.start();

    f.archive.hold("fix");
    f.model->requestDelete(QStringLiteral("fix"));
    f.model->select(QStringLiteral("other"));
    // Waits for other's detail while fix's load is still held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->detail().has_value(); }, tovi::testing::kPatienceMs));
    f.archive.release("fix");
    // Released after the selection moved on, so the earlier delete request must not resurface when
    // fix is shown.
    f.model->select(QStringLiteral("fix")); // its own load now, no confirmation asked
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->detail().has_value(); }, tovi::testing::kPatienceMs));
    EXPECT_FALSE(f.model->deleteRequest().has_value());
}

TEST(NotesViewModel, HeaderTrashAsksAboutTheNoteShown)
{
    ViewFixture f;
    f.archive.add("one", "Solo", 1);
    f.start();
    // With no detail shown there is no note to ask about, so no request is made.
    f.model->requestDeleteShown(); // nothing shown yet
    EXPECT_FALSE(f.model->deleteRequest().has_value());
    f.model->select(QStringLiteral("one"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->detail().has_value(); }, tovi::testing::kPatienceMs));
    f.model->requestDeleteShown();
    ASSERT_TRUE(f.model->deleteRequest().has_value());
    EXPECT_EQ(NotesViewModel::deleteTitle(f.model->deleteRequest()->title, f.model->deleteRequest()->runCount),
              QStringLiteral("Delete \u201cSolo\u201d and its 1 run?"));
    f.model->cancelDelete();
    EXPECT_FALSE(f.model->deleteRequest().has_value());
    // The count takes "run" only for exactly one, so zero reads "0 runs".
    EXPECT_EQ(NotesViewModel::deleteTitle("Empty", 0), QStringLiteral("Delete \u201c"
                                                                      "Empty\u201d and its 0 runs?"));
}

TEST(NotesViewModel, SelectionFollowsTheArchive)
{
    ViewFixture f;
    f.archive.add("a", "A", 1);
    f.archive.add("b", "B", 1);
    f.start();
    f.model->select(QStringLiteral("b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->detail().has_value(); }, tovi::testing::kPatienceMs));

    f.archive.remove("b");
    // A refresh without b clears both the selection and the detail.
    f.library->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->selectedId().has_value(); }, tovi::testing::kPatienceMs));
    EXPECT_FALSE(f.model->detail().has_value());

    // An equal list changes nothing: the selection made meanwhile stays, no reload starts.
    f.model->select(QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->detail().has_value(); }, tovi::testing::kPatienceMs));
    // Baseline for proving that the next refresh starts no detail reload.
    const int loads = f.archive.loads();
    QSignalSpy notesChanged(f.model.get(), &NotesViewModel::notesChanged);
    f.library->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.library->isRefreshingForTesting(); }, tovi::testing::kPatienceMs));
    // Drains the pool and the posted events so a reload or a list change would already show up in
    // the counts.
    f.pool.waitForDone(); // a reload would run on the pool and post its result
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(notesChanged.count(), 0);
    EXPECT_EQ(f.archive.loads(), loads);
}

TEST(NotesViewModel, HeaderMeta)
{
    // Builds a note whose runs carry only the given project and working folder.
    auto noteWith = [](std::vector<std::pair<std::string, std::string>> runs) {
        StoredNote note;
        for (auto& [project, cwd] : runs) {
            NoteRun run = notestest::makeRun("r", epochSeconds(0));
            run.project = project;
            run.cwd = cwd;
            note.runs.push_back(run);
        }
        return note;
    };
    struct Case {
        const char* name;
        StoredNote note;
        QString home;
        QString want;
    };
    // The expected strings take project and folder from the last run and replace home with ~ only
    // at a folder boundary; an empty project is left out, a trailing slash on home still matches,
    // and with no runs only the count remains.
    const Case kCases[] = {
        {"project and home folder", noteWith({{"x", "/a"}, {"app", "/home/dev/Code/app"}}), "/home/dev",
         QStringLiteral("app \u00b7 ~/Code/app \u00b7 2 runs")},
        {"no project starts with the folder", noteWith({{"", "/home/dev/app"}}), "/home/dev",
         QStringLiteral("~/app \u00b7 1 run")},
        {"outside home in full", noteWith({{"p", "/srv/app"}}), "/home/dev",
         QStringLiteral("p \u00b7 /srv/app \u00b7 1 run")},
        {"prefix that is no folder boundary", noteWith({{"", "/home/devon/x"}}), "/home/dev",
         QStringLiteral("/home/devon/x \u00b7 1 run")},
        {"home itself", noteWith({{"", "/home/dev"}}), "/home/dev/", QStringLiteral("~ \u00b7 1 run")},
        {"no runs", StoredNote{}, "/home/dev", QStringLiteral("0 runs")},
    };
    for (const Case& c : kCases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotesViewModel::headerMeta(c.note, c.home), c.want);
    }
}

} // namespace
} // namespace tovi::app

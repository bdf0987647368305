#pragma once
// Helpers of the usage tests: an archive on a temporary folder with runs at chosen times, the
// notes library over it, a clock standing still at noon UTC on 11 December 2026 (11 December in
// every time zone from -11 to +11), and statistics built by hand for the rules' tables.
#include "app/notes/NotesFixture.hpp"
#include "core/archive/ArchiveTime.hpp"
#include "core/archive/NoteArchive.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/usage/UsageModel.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/Patience.hpp"
#include "support/TestEnvironment.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QThreadPool>

#include <optional>
#include <string>

namespace tovi::app::usagetest {

inline QDateTime kNow() { return notestest::utc(2026, 12, 11, 12); }

inline NoteRun costRun(const std::string& id, const QDateTime& at, double cost, std::optional<std::string> model,
                       const std::string& project = "app", std::int64_t tokens = 1000)
{
    NoteRun run = notestest::makeRun(id, toSystemTime(at));
    run.costUsd = cost;
    run.model = std::move(model);
    run.project = project;
    run.tokens = tokens;
    run.inputTokens = tokens / 2;
    run.outputTokens = tokens / 4;
    run.cacheReadTokens = tokens / 4;
    return run;
}

struct UsageFixture {
    testing::TempDir dir;
    NotificationCenter notifications;
    ArtifactStore artifacts{dir / "artifacts"};
    NoteStore store{notifications, dir / "notes", &artifacts};
    NoteStoreArchive archive{store};
    AppEvents events{notifications};
    notestest::StillClock clock{kNow()};
    QThreadPool pool;
    NotesLibrary library{archive, events, clock, pool};

    UsageFixture() { settle(); }
    ~UsageFixture() { pool.waitForDone(); }

    void record(const std::string& note, NoteRun run) { (void)store.recordRun(note, "", std::move(run)); }
    // Lets the library finish every refresh in flight.
    void settle()
    {
        (void)QTest::qWaitFor([&] { return !library.isRefreshingForTesting(); }, tovi::testing::kPatienceMs);
    }
    UsageSource source()
    {
        return {[this](tovi::UsageStats::Window w, SystemTime now) { return tovi::UsageStats::compute(w, store, now); },
                clock, pool};
    }
};

// Counts the queued calls the application object runs from its creation on: a background result
// comes back to the GUI thread as one (continueOnGui), whether it is then applied or dropped.
class HandBackCounter : public QObject {
public:
    HandBackCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~HandBackCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace tovi::app::usagetest

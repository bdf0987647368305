#pragma once
// The application's one view of the note archive: the note index, the 200 newest runs with their
// notes and totals over the newest 5,000 runs, read from the archive on a worker pool and published
// on the GUI thread. Refreshes on every "tovi.notes.changed" (AppEvents) and when asked.
// Refreshes are single-flight: a request during one makes exactly one more after it, so the
// published values always come from the newest read. Every publish assigns all three values and
// emits all three signals, equal or not. GUI thread; the archive and the pool outlive the library
// (the destructor waits for a read still running).
#include "core/archive/ArchiveStats.hpp"
#include "core/archive/NoteArchive.hpp"
#include "store/NoteStore.hpp"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QThreadPool;

namespace tovi::app {

class AppEvents;
class Clock;

class NotesLibrary : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kStatsRunLimit = 5000;
    static constexpr std::size_t kRecentRunLimit = 200;

    // Starts the first refresh. `pool`: the user-initiated pool the store reads run on.
    NotesLibrary(NoteArchive& archive, AppEvents& events, Clock& clock, QThreadPool& pool, QObject* parent = nullptr);
    ~NotesLibrary() override;

    const std::vector<NoteRecord>& notes() const { return m_notes; }
    const std::vector<NoteRunPair>& recentRuns() const { return m_recentRuns; }
    const ArchiveStats& stats() const { return m_stats; }

    // Returns at once; publishes later on the GUI thread.
    void refresh();
    // The note as the store reads it on the pool; nullopt when it finds none. Attach a
    // continuation with a context object (`.then(this, …)`) to get it on the GUI thread.
    QFuture<std::optional<StoredNote>> loadNote(const QString& id);
    // Returns at once; the store's change notification brings the refresh that drops the note.
    void deleteNote(const QString& id);

    // A finished run the archive could not keep. Any thread: the banner changes on the GUI thread,
    // the latest failure replacing an earlier one until dismissed.
    void reportUnsavedRun(const QString& noteTitle, const QString& reason);
    // Activity's banner text; "" hides it.
    const QString& unsavedRunBanner() const { return m_unsavedRunBanner; }
    void dismissUnsavedRunBanner();

    // True while a read is running (tests).
    bool isRefreshingForTesting() const { return m_refreshing; }

Q_SIGNALS:
    void notesChanged();
    void recentRunsChanged();
    void statsChanged();
    // After each publish of all three (one per finished read).
    void refreshed();
    void unsavedRunBannerChanged();

private:
    struct Snapshot {
        std::vector<NoteRecord> notes;
        std::vector<NoteRunPair> recent;
        ArchiveStats stats;
    };
    void publish(Snapshot snapshot);

    NoteArchive& m_archive;
    Clock& m_clock;
    QThreadPool& m_pool;
    std::vector<NoteRecord> m_notes;
    std::vector<NoteRunPair> m_recentRuns;
    ArchiveStats m_stats;
    QString m_unsavedRunBanner;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    QFuture<void> m_read; // the running read, waited for on destruction
};

} // namespace tovi::app

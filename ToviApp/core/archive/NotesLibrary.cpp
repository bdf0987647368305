/*
 * Holds the GUI thread's copy of the archive's notes, recent runs and stats, which are refreshed
 * by reads run on the pool. refresh() runs at most one read at a time; a request made during a
 * read sets a flag, and publish() swaps the results in, emits, then starts one more read if
 * flagged. Note loads and deletions also run on the pool, and the notesChanged refresh picks up a
 * deletion.
 */
#include "core/archive/NotesLibrary.hpp"

#include "core/archive/ActivityModel.hpp"
#include "core/archive/ArchiveTime.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/Clock.hpp"
#include "core/base/GuiContinuation.hpp"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tovi::app {

NotesLibrary::NotesLibrary(NoteArchive& archive, AppEvents& events, Clock& clock, QThreadPool& pool, QObject* parent)
    : QObject(parent)
    , m_archive(archive)
    , m_clock(clock)
    , m_pool(pool)
{
    // Every notes change from the events object starts a refresh through the same single-flight
    // path.
    connect(&events, &AppEvents::notesChanged, this, &NotesLibrary::refresh);
    refresh();
}

// Blocks until a read still running on the pool has finished before the members are destroyed.
NotesLibrary::~NotesLibrary() { m_read.waitForFinished(); }

void NotesLibrary::reportUnsavedRun(const QString& noteTitle, const QString& reason)
{
    const QString text = ActivityModel::unsavedRunBanner(noteTitle, reason);
    // Queued to this object's thread so any thread may call; the comparison there skips the signal
    // when the text is unchanged.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (text == m_unsavedRunBanner)
                return;
            m_unsavedRunBanner = text;
            Q_EMIT unsavedRunBannerChanged();
        },
        Qt::QueuedConnection);
}

void NotesLibrary::dismissUnsavedRunBanner()
{
    if (m_unsavedRunBanner.isEmpty())
        return;
    m_unsavedRunBanner.clear();
    Q_EMIT unsavedRunBannerChanged();
}

void NotesLibrary::refresh()
{
    // Requests during a read only set the flag, so any number of them collapse into one later
    // read.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    NoteArchive* archive = &m_archive;
    // The time is taken on the GUI thread when the refresh is requested, and the stats are
    // computed against it.
    const SystemTime now = toSystemTime(m_clock.now());
    QFuture<Snapshot> read = QtConcurrent::run(&m_pool, [archive, now] {
        Snapshot snapshot;
        snapshot.notes = archive->listNotes();
        // One query serves both: stats over all returned pairs, then only the first 200 are kept.
        // Example: 3,000 pairs gives stats over 3,000 and a recent list of 200.
        std::vector<NoteRunPair> pairs = archive->recentRuns(kStatsRunLimit);
        snapshot.stats = ArchiveStats::of(pairs, now);
        pairs.resize(std::min(pairs.size(), kRecentRunLimit));
        snapshot.recent = std::move(pairs);
        return snapshot;
    });
    m_read = read;
    continueOnGui(read, this, [this](Snapshot snapshot) { publish(std::move(snapshot)); });
}

void NotesLibrary::publish(Snapshot snapshot)
{
    // Freeing the list it replaces (tens of thousands of strings in a large archive) is left to the
    // pool: the GUI thread only swaps.
    std::swap(m_notes, snapshot.notes);
    m_recentRuns.swap(snapshot.recent);
    m_stats = snapshot.stats;
    // The snapshot now holds the replaced vectors; the empty task owns the last reference, so they
    // are freed on a pool thread.
    m_pool.start([replaced = std::make_shared<Snapshot>(std::move(snapshot))] {});
    Q_EMIT notesChanged();
    Q_EMIT recentRunsChanged();
    Q_EMIT statsChanged();
    // Cleared before refreshed(), so a slot that calls refresh() starts a new read instead of only
    // setting the flag.
    m_refreshing = false;
    Q_EMIT refreshed();
    if (m_refreshAgain) {
        m_refreshAgain = false;
        refresh();
    }
}

QFuture<std::optional<StoredNote>> NotesLibrary::loadNote(const QString& id)
{
    NoteArchive* archive = &m_archive;
    // The id is converted and captured by value before the task is queued.
    return QtConcurrent::run(&m_pool, [archive, id = id.toStdString()] { return archive->loadNote(id); });
}

void NotesLibrary::deleteNote(const QString& id)
{
    NoteArchive* archive = &m_archive;
    // Nothing waits for the deletion: the note store announces it (or logs its failure) and the
    // library refreshes from that.
    (void)QtConcurrent::run(&m_pool, [archive, id = id.toStdString()] { archive->deleteNote(id); });
}

} // namespace tovi::app

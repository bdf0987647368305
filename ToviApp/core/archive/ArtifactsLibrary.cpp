#include "core/archive/ArtifactsLibrary.hpp"

#include "core/archive/ArtifactSource.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/ContainedPath.hpp"
#include "core/base/GuiContinuation.hpp"
#include "core/ports/DesktopPort.hpp"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <unordered_map>
#include <unordered_set>

#include <malloc.h>

namespace tovi::app {

QString ArtifactsLibrary::Item::id() const
{
    return QString::fromStdString(entry.runId) + u'/' + QString::fromStdString(entry.id);
}

ArtifactsLibrary::ArtifactsLibrary(ArtifactSource& source, AppEvents& events, DesktopPort& desktop, QThreadPool& pool,
                                   QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_desktop(desktop)
    , m_pool(pool)
{
    connect(&events, &AppEvents::notesChanged, this, &ArtifactsLibrary::refresh);
    refresh();
}

ArtifactsLibrary::~ArtifactsLibrary()
{
    for (QFuture<void>& work : m_work)
        work.waitForFinished();
}

void ArtifactsLibrary::refresh()
{
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    ArtifactSource* source = &m_source;
    QFuture<Snapshot> read = QtConcurrent::run(&m_pool, [source] {
        Snapshot snapshot;
        std::vector<ArtifactManifestEntry> entries = source->allEntries();
        // The store's stored size (each distinct content once), summed from this same read
        // instead of a second parse of the whole manifest.
        std::unordered_set<std::string_view> contents;
        contents.reserve(entries.size());
        for (const ArtifactManifestEntry& entry : entries)
            if (contents.insert(entry.sha256).second)
                snapshot.bytes += entry.size;
        contents.clear();
        const std::vector<NoteRecord> notes = source->listNotes();
        // One shared text per note, so thousands of rows of one note hold one title.
        std::unordered_map<std::string, QString> titles;
        titles.reserve(notes.size());
        for (const NoteRecord& note : notes)
            titles.try_emplace(note.id, QString::fromStdString(note.title)); // the first row of an id wins
        snapshot.items.reserve(entries.size());
        for (ArtifactManifestEntry& entry : entries) {
            auto it = titles.find(entry.noteId);
            if (it == titles.end())
                it = titles.emplace(entry.noteId, QString::fromStdString(entry.noteId)).first;
            QString title = it->second;
            snapshot.items.push_back({std::move(entry), std::move(title)});
        }
        return snapshot;
    });
    m_work.removeIf([](const QFuture<void>& work) { return work.isFinished(); });
    m_work.append(QFuture<void>(read));
    const std::uint64_t deletesAtStart = m_deletesDone;
    continueOnGui(read, this, [this, deletesAtStart](Snapshot snapshot) { publish(std::move(snapshot), deletesAtStart); });
}

void ArtifactsLibrary::publish(Snapshot snapshot, std::uint64_t deletesAtStart)
{
    m_refreshing = false;
    // A delete finished while this read ran: it may still hold the deleted row. The delete asked
    // for another refresh, which reads after it.
    if (deletesAtStart == m_deletesDone) {
        m_items = std::move(snapshot.items);
        m_totalBytes = snapshot.bytes;
        Q_EMIT itemsChanged();
        Q_EMIT totalBytesChanged();
        Q_EMIT refreshed();
        // The stores' JSON reads and the list just replaced freed tens of megabytes in small
        // blocks; without this the allocator keeps them from the system until the app exits.
        m_work.append(QtConcurrent::run(&m_pool, [] { ::malloc_trim(0); }));
    }
    if (m_refreshAgain) {
        m_refreshAgain = false;
        refresh();
    }
}

void ArtifactsLibrary::remove(const Item& item)
{
    ArtifactSource* source = &m_source;
    QFuture<bool> done = QtConcurrent::run(&m_pool, [source, runId = item.entry.runId, id = item.entry.id] {
        source->deleteArtifact(runId, id);
        return true;
    });
    m_work.removeIf([](const QFuture<void>& work) { return work.isFinished(); });
    m_work.append(QFuture<void>(done));
    continueOnGui(done, this, [this](bool) {
        ++m_deletesDone;
        refresh();
    });
}

void ArtifactsLibrary::open(const Item& item) { act(item, Action::open); }

void ArtifactsLibrary::reveal(const Item& item) { act(item, Action::reveal); }

ArtifactsLibrary::Located ArtifactsLibrary::locate(ArtifactSource& source, const ArtifactManifestEntry& entry,
                                                   Action action)
{
    const std::optional<std::filesystem::path> link = source.fileURL(entry.runId, entry.id);
    if (!link)
        return {Outcome::missing, {}};
    const auto path = canonicalPath(*link);
    if (!path)
        return {Outcome::missing, {}};
    const QString text = QString::fromStdString(path->string());
    std::error_code error;
    const auto root = canonicalPath(source.contentRoot());
    if (!std::filesystem::is_regular_file(*path, error) || !root || !isInside(*path, *root))
        return {Outcome::outsideStore, text};
    if (action == Action::open && DeliverableOpener::isLauncherOrExecutable(text))
        return {Outcome::refusedExecutable, text};
    return {action == Action::open ? Outcome::opened : Outcome::revealed, text};
}

void ArtifactsLibrary::act(const Item& item, Action action)
{
    ArtifactSource* source = &m_source;
    QFuture<Located> found = QtConcurrent::run(&m_pool, [source, entry = item.entry, action] {
        return locate(*source, entry, action);
    });
    m_work.removeIf([](const QFuture<void>& work) { return work.isFinished(); });
    m_work.append(QFuture<void>(found));
    continueOnGui(found, this, [this, itemId = item.id()](Located located) {
        switch (located.outcome) {
        case Outcome::opened:
            m_desktop.openFile(located.path);
            break;
        case Outcome::revealed:
            m_desktop.showItems({located.path});
            break;
        case Outcome::refusedExecutable:
            Q_EMIT openRefused(itemId, located.path);
            break;
        case Outcome::missing:
        case Outcome::refusedName:
        case Outcome::outsideStore:
            break;
        }
        Q_EMIT actionFinished(located.outcome, located.path);
    });
}

} // namespace tovi::app

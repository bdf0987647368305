#pragma once
// The windows' view of the artifact store: every stored deliverable, newest first, with the title
// of its note (the note id when the index has none), and the bytes the store really holds (each
// distinct content once, summed from the same manifest read).
// Reads run on the user-initiated pool and publish on the GUI thread (items, then totalBytes) at
// creation, on every "tovi.notes.changed" and after each delete. Refreshes are single-flight: a
// request during one makes exactly one more after it; a read that overlapped a finished delete
// is dropped unpublished, so a deleted row never comes back. Open and reveal look the file up on
// the pool (only the store's own link, never a staging folder), check it is a regular file inside
// the store and, for opening, that it runs no code, then act through the desktop port on the GUI
// thread. GUI thread; the source, the port and the pool outlive the library (the destructor
// waits for work still running).
#include "core/archive/DeliverableOpener.hpp"
#include "store/ArtifactManifestEntry.hpp"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class QThreadPool;

namespace tovi::app {

class AppEvents;
class ArtifactSource;
class DesktopPort;

class ArtifactsLibrary : public QObject {
    Q_OBJECT
public:
    struct Item {
        ArtifactManifestEntry entry;
        QString noteTitle;

        // runId + "/" + id: artifact ids repeat across runs ("diff"), the pair does not.
        QString id() const;
        bool operator==(const Item&) const = default;
    };
    using Outcome = DeliverableOpener::Outcome;
    using Action = DeliverableOpener::Action;
    using Located = DeliverableOpener::Located;

    ArtifactsLibrary(ArtifactSource& source, AppEvents& events, DesktopPort& desktop, QThreadPool& pool,
                     QObject* parent = nullptr);
    ~ArtifactsLibrary() override;

    const std::vector<Item>& items() const { return m_items; }
    std::int64_t totalBytes() const { return m_totalBytes; }

    // Each returns at once.
    void refresh();
    void remove(const Item& item); // deletes the item's stored file, then refreshes
    void open(const Item& item);
    void reveal(const Item& item);

    // Blocking: the item's file as the store links it, checked for the action.
    static Located locate(ArtifactSource& source, const ArtifactManifestEntry& entry, Action action);

    bool isRefreshingForTesting() const { return m_refreshing; }
    // Deletes whose completion has reached the GUI thread.
    std::uint64_t deletesDoneForTesting() const { return m_deletesDone; }

Q_SIGNALS:
    void itemsChanged();
    void totalBytesChanged();
    // After every publish.
    void refreshed();
    // After every open or reveal, with what happened and the path when one was found.
    void actionFinished(tovi::app::DeliverableOpener::Outcome outcome, const QString& path);
    // Opening was refused because the file runs code; the view offers "Show in Folder".
    void openRefused(const QString& itemId, const QString& path);

private:
    struct Snapshot {
        std::vector<Item> items;
        std::int64_t bytes = 0;
    };
    void publish(Snapshot snapshot, std::uint64_t deletesAtStart);
    void act(const Item& item, Action action);

    ArtifactSource& m_source;
    DesktopPort& m_desktop;
    QThreadPool& m_pool;
    std::vector<Item> m_items;
    std::int64_t m_totalBytes = 0;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    std::uint64_t m_deletesDone = 0;
    QList<QFuture<void>> m_work; // running pool work, waited for on destruction
};

} // namespace tovi::app

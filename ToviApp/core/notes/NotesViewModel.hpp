#pragma once
// The Notes section's state and rules, kept out of the widgets: the search text, the selected
// note and its loaded detail, the delete confirmation, and the texts the section shows. Detail
// loads are numbered: only the newest applies, and only while the selection is still its id. The
// delete confirmation is bound to the note it was asked for, raised once that note's detail is
// loaded (its title and run count), and dropped when the selection changes. GUI thread.
#include "core/notes/NoteListModel.hpp"
#include "store/StoredNote.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tovi::app {

class NotesLibrary;

class NotesViewModel : public QObject {
    Q_OBJECT
public:
    struct DeleteRequest {
        QString id;
        QString title;
        std::int64_t runCount = 0;
        bool operator==(const DeleteRequest&) const = default;
    };

    // `homeFolder`: what the header meta line writes as "~".
    NotesViewModel(NotesLibrary& library, QString homeFolder, QObject* parent = nullptr);

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const std::optional<QString>& selectedId() const { return m_selectedId; }
    // Drops the detail at once and loads the new selection's note.
    void select(const std::optional<QString>& id);
    const std::optional<StoredNote>& detail() const { return m_detail; }
    const std::optional<DeleteRequest>& deleteRequest() const { return m_deleteRequest; }

    bool hasNotes() const;
    std::vector<NoteRecord> filtered() const;
    // The same notes as filtered(), shared rather than copied: search keys are lower-cased once
    // per published list, so a keystroke only compares.
    std::vector<std::shared_ptr<const NoteRecord>> filteredShared() const;

    // Selects `pending` and clears it; without one, selects the first note when nothing is selected.
    void consumePending(std::optional<QString>& pending);
    // A row's "Delete Note…": selects that note and asks about it once its detail has loaded
    // (nothing for an unlisted or unreadable note; dropped when the selection moves first).
    void requestDelete(const QString& id);
    // The header's trash button: asks about the note shown.
    void requestDeleteShown();
    // Deletes the note the confirmation was asked for, then clears the selection.
    void confirmDelete();
    void cancelDelete();

    // "Delete “Fix login” and its 3 runs?"
    static QString deleteTitle(const QString& title, std::int64_t runCount);
    static QString deleteMessage();
    // "app · ~/Code/app · 2 runs" from the last run; "~" only for the home folder itself or below it.
    static QString headerMeta(const StoredNote& note, const QString& homeFolder);
    QString headerMeta(const StoredNote& note) const { return headerMeta(note, m_home); }

Q_SIGNALS:
    void queryChanged();
    void selectedIdChanged();
    void detailChanged();
    void deleteRequestChanged();
    // The library published a different list.
    void notesChanged();

private:
    void onLibraryNotes();
    void load(const QString& id);
    void setDetail(std::optional<StoredNote> detail);
    void setDeleteRequest(std::optional<DeleteRequest> request);

    NotesLibrary& m_library;
    const QString m_home;
    QString m_query;
    std::optional<QString> m_selectedId;
    std::optional<StoredNote> m_detail;
    std::optional<DeleteRequest> m_deleteRequest;
    std::optional<QString> m_deleteWhenLoaded; // a row's delete waiting for that note's detail
    void takeNotes();

    // The published list as last seen, shared with the list rows, and each note's lower-cased
    // title and project.
    std::vector<std::shared_ptr<const NoteRecord>> m_notes;
    std::vector<std::pair<QString, QString>> m_searchKeys;
    std::uint64_t m_loadSerial = 0;
};

} // namespace tovi::app

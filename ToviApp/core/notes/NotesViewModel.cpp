/*
 * Keeps the Notes section's state over a NotesLibrary. The library's list is snapshotted into
 * shared copies with lower-cased search keys, and the snapshot is rebuilt on the library's
 * notesChanged only when the list really differs. Selecting a note clears the detail and any
 * pending delete, then starts an asynchronous load whose result applies on the GUI thread only if
 * its serial is still the newest. Deleting goes through a DeleteRequest built from the loaded
 * detail, so a row's delete may wait in m_deleteWhenLoaded until that load lands.
 */
#include "core/notes/NotesViewModel.hpp"

#include "core/archive/NotesLibrary.hpp"
#include "core/base/GuiContinuation.hpp"

#include <QByteArrayView>
#include <QDir>
#include <QHash>

#include <algorithm>
#include <string_view>

namespace tovi::app {

NotesViewModel::NotesViewModel(NotesLibrary& library, QString homeFolder, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_home(std::move(homeFolder))
{
    // Builds m_notes and m_searchKeys before connecting, so filteredShared() works from
    // construction on.
    takeNotes();
    connect(&library, &NotesLibrary::notesChanged, this, &NotesViewModel::onLibraryNotes);
}

void NotesViewModel::setQuery(const QString& query)
{
    // An unchanged query emits nothing, so views do not refilter for it.
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
}

bool NotesViewModel::hasNotes() const { return !m_library.notes().empty(); }

std::vector<NoteRecord> NotesViewModel::filtered() const { return NoteListModel::filter(m_library.notes(), m_query); }

std::vector<std::shared_ptr<const NoteRecord>> NotesViewModel::filteredShared() const
{
    // An empty query returns the whole snapshot, just as filter() returns all notes.
    if (m_query.isEmpty())
        return m_notes;
    // NoteListModel::filter's rule over the keys made once per list.
    const QString needle = m_query.toLower();
    std::vector<std::shared_ptr<const NoteRecord>> out;
    for (std::size_t i = 0; i < m_notes.size(); ++i) {
        // first is the lower-cased title and second the lower-cased project. A match in either
        // keeps the note, in list order.
        if (m_searchKeys[i].first.contains(needle) || m_searchKeys[i].second.contains(needle))
            out.push_back(m_notes[i]);
    }
    return out;
}

void NotesViewModel::takeNotes()
{
    const std::vector<NoteRecord>& notes = m_library.notes();
    // A note the list already holds keeps its shared copy and its keys, wherever it moved: unchanged
    // rows then compare by pointer, and a landing run lower-cases one title, not all of them. Notes
    // at the same place from either end are found without a lookup (a landing note moves to the top
    // and leaves the others in order).
    const std::size_t oldSize = m_notes.size();
    const std::size_t newSize = notes.size();
    // head counts the leading positions whose ids agree in both lists, and tail the trailing ones,
    // bounded so tail never overlaps head. For example, old [a,b,c] and new [d,a,b,c] give head 0
    // and tail 3.
    std::size_t head = 0;
    while (head < oldSize && head < newSize && m_notes[head]->id == notes[head].id)
        ++head;
    std::size_t tail = 0;
    while (tail < oldSize - head && tail < newSize - head
           && m_notes[oldSize - 1 - tail]->id == notes[newSize - 1 - tail].id)
        ++tail;
    QHash<QByteArrayView, std::size_t> held;
    // The id map is built only when both lists keep an unmatched middle. Otherwise every new
    // position is covered by head or tail, or is simply new.
    if (head + tail < oldSize && head + tail < newSize) {
        held.reserve(qsizetype(oldSize - head - tail));
        for (std::size_t i = oldSize - tail; i-- > head;) // backwards: the first of a repeated id wins
            held.insert(QByteArrayView(m_notes[i]->id.data(), qsizetype(m_notes[i]->id.size())), i);
    }
    auto heldAt = [&](std::size_t at) -> std::optional<std::size_t> {
        if (at < head)
            return at;
        // A tail position maps by its distance from the end. With old size 3 and new size 4,
        // position 1 maps to 3 - (4 - 1) = 0.
        if (at >= newSize - tail)
            return oldSize - (newSize - at);
        const std::string& id = notes[at].id;
        const auto it = held.constFind(QByteArrayView(id.data(), qsizetype(id.size())));
        return it == held.cend() ? std::nullopt : std::optional(it.value());
    };
    std::vector<std::shared_ptr<const NoteRecord>> shared;
    std::vector<std::pair<QString, QString>> keys;
    shared.reserve(newSize);
    keys.reserve(newSize);
    for (std::size_t at = 0; at < newSize; ++at) {
        const NoteRecord& note = notes[at];
        const std::optional<std::size_t> old = heldAt(at);
        // A held copy is reused only when its content is equal. A changed note with the same id
        // gets a fresh copy and fresh keys.
        if (old && *m_notes[*old] == note) {
            shared.push_back(m_notes[*old]);
            keys.push_back(m_searchKeys[*old]);
            continue;
        }
        shared.push_back(std::make_shared<const NoteRecord>(note));
        keys.emplace_back(QString::fromStdString(note.title).toLower(), QString::fromStdString(note.project).toLower());
    }
    m_notes = std::move(shared);
    m_searchKeys = std::move(keys);
}

void NotesViewModel::select(const std::optional<QString>& id)
{
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    ++m_loadSerial; // a load still running is for another selection now
    // A row's delete still waiting for the previous selection is dropped together with it.
    m_deleteWhenLoaded.reset();
    setDeleteRequest(std::nullopt);
    setDetail(std::nullopt);
    Q_EMIT selectedIdChanged();
    if (id)
        load(*id);
}

void NotesViewModel::load(const QString& id)
{
    const std::uint64_t serial = ++m_loadSerial;
    // The callback captures the serial and the id. A result for an older load, or one arriving
    // after the selection moved, is discarded.
    continueOnGui(m_library.loadNote(id), this, [this, serial, id](std::optional<StoredNote> note) {
        if (serial != m_loadSerial || m_selectedId != id)
            return;
        setDetail(std::move(note));
        if (m_deleteWhenLoaded == id) {
            // Cleared before asking, so a waiting delete is raised at most once.
            m_deleteWhenLoaded.reset();
            requestDeleteShown(); // nothing when the note could not be read
        }
    });
}

void NotesViewModel::setDetail(std::optional<StoredNote> detail)
{
    // An equal detail emits nothing.
    if (detail == m_detail)
        return;
    m_detail = std::move(detail);
    Q_EMIT detailChanged();
}

void NotesViewModel::setDeleteRequest(std::optional<DeleteRequest> request)
{
    if (request == m_deleteRequest)
        return;
    m_deleteRequest = std::move(request);
    Q_EMIT deleteRequestChanged();
}

void NotesViewModel::onLibraryNotes()
{
    const std::vector<NoteRecord>& notes = m_library.notes();
    // Compares contents, not pointers. An identical republished list leaves the snapshot, the
    // signal and the selection untouched.
    const bool same = notes.size() == m_notes.size()
                      && std::equal(notes.begin(), notes.end(), m_notes.begin(),
                                    [](const NoteRecord& a, const std::shared_ptr<const NoteRecord>& b) {
                                        return a == *b;
                                    });
    if (same)
        return;
    takeNotes();
    Q_EMIT notesChanged();
    if (!m_selectedId)
        return;
    const std::string id = m_selectedId->toStdString();
    const bool listed = std::any_of(notes.begin(), notes.end(), [&](const NoteRecord& n) { return n.id == id; });
    // A selected note that is no longer listed clears the selection, which also clears its detail
    // and any delete request.
    if (!listed) {
        select(std::nullopt);
        return;
    }
    // A selected note that is still listed is loaded again, since its detail may have changed.
    // select() cannot do this: the id is unchanged, so it would return early.
    load(*m_selectedId);
}

void NotesViewModel::consumePending(std::optional<QString>& pending)
{
    if (pending) {
        // `pending` is cleared before select(), so it is consumed even when select() returns early
        // for the id already selected.
        const QString id = *pending;
        pending.reset();
        select(id);
        return;
    }
    if (!m_selectedId && !m_library.notes().empty())
        select(QString::fromStdString(m_library.notes().front().id));
}

void NotesViewModel::requestDelete(const QString& id)
{
    const std::string key = id.toStdString();
    // An id that is not in the library's list does nothing.
    for (const NoteRecord& note : m_library.notes()) {
        if (note.id != key)
            continue;
        select(id);
        // The confirmation names the note shown in the detail: until that has loaded, it waits.
        if (m_detail && QString::fromStdString(m_detail->id) == id)
            requestDeleteShown();
        else
            m_deleteWhenLoaded = id;
        return;
    }
}

void NotesViewModel::requestDeleteShown()
{
    // Raises nothing unless the loaded detail belongs to the selected note.
    if (!m_detail || !m_selectedId || QString::fromStdString(m_detail->id) != *m_selectedId)
        return;
    setDeleteRequest(DeleteRequest{*m_selectedId, QString::fromStdString(m_detail->title),
                                   static_cast<std::int64_t>(m_detail->runs.size())});
}

void NotesViewModel::confirmDelete()
{
    if (!m_deleteRequest)
        return;
    // The id is copied first, because clearing the request destroys the original.
    const QString id = m_deleteRequest->id;
    setDeleteRequest(std::nullopt);
    m_library.deleteNote(id);
    // Clearing the selection afterwards also drops the deleted note's detail.
    select(std::nullopt);
}

void NotesViewModel::cancelDelete() { setDeleteRequest(std::nullopt); }

QString NotesViewModel::deleteTitle(const QString& title, std::int64_t runCount)
{
    return QStringLiteral("Delete \u201c") + title + QStringLiteral("\u201d and its ")
           + NoteListModel::runCountText(runCount) + u'?';
}

QString NotesViewModel::deleteMessage() { return QStringLiteral("The copy on your phone is not affected."); }

QString NotesViewModel::headerMeta(const StoredNote& note, const QString& homeFolder)
{
    QStringList parts;
    if (!note.runs.empty()) {
        const NoteRun& last = note.runs.back();
        if (!last.project.empty())
            parts.append(QString::fromStdString(last.project));
        QString cwd = QString::fromStdString(last.cwd);
        QString home = homeFolder;
        // Trailing slashes are dropped, but a lone "/" is kept. A home of "/" is then never
        // shortened, so not every path turns into "~".
        while (home.size() > 1 && home.endsWith(u'/'))
            home.chop(1);
        if (!home.isEmpty() && home != u"/") {
            // With home /home/u, the cwd /home/u/Code/app becomes ~/Code/app. A cwd of /home/user2
            // does not match, because the prefix must end in a slash.
            if (cwd == home)
                cwd = QStringLiteral("~");
            else if (cwd.startsWith(home + u'/'))
                cwd = u'~' + cwd.mid(home.size());
        }
        parts.append(cwd);
    }
    // With no runs, the line is only the run count text, "0 runs".
    parts.append(NoteListModel::runCountText(static_cast<std::int64_t>(note.runs.size())));
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace tovi::app

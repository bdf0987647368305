/*
 * Turns a list of shared notes into list-model rows. show() sorts each note into one of four slots
 * with NoteListModel::BucketRule, puts a heading row before each non-empty slot, and hands the
 * rows to KeyedListModel::setRows. setRows matches old and new rows by keyOf: headings by a fixed
 * key per slot, notes by their id. rowOf and nextNoteRow scan the current rows in order, and
 * data() serves titles, heading labels and ids.
 */
#include "core/notes/NoteRowsModel.hpp"

#include "core/notes/NoteListModel.hpp"

#include <array>

namespace tovi::app {
namespace {

// Heading keys cannot clash with a note id: ids are never empty and never start with a control
// character.
constexpr std::array<std::string_view, 4> kHeadingKeys = {"\x01today", "\x01yesterday", "\x01week",
                                                          "\x01"
                                                          "earlier"};
const std::array<QString, 4> kHeadings = {QStringLiteral("Today"), QStringLiteral("Yesterday"), QStringLiteral("This week"),
                                          QStringLiteral("Earlier")};

// Note rows use their id as is. A heading whose label matches none of kHeadings falls back to the
// Today key.
std::string_view keyOf(const NoteRow& row)
{
    if (row.note)
        return row.note->id;
    for (std::size_t i = 0; i < kHeadings.size(); ++i)
        if (kHeadings[i] == row.heading)
            return kHeadingKeys[i];
    return kHeadingKeys[0];
}

} // namespace

NoteRowsModel::NoteRowsModel(QObject* parent)
    : KeyedListModel<NoteRow>(keyOf, parent)
{
}

void NoteRowsModel::show(const std::vector<std::shared_ptr<const NoteRecord>>& notes, const QDateTime& now,
                         const QTimeZone& zone)
{
    // The same slots as NoteListModel::buckets.
    const NoteListModel::BucketRule rule(now, zone);
    // These are pointers into `notes`, not copies. They stay valid for this call, because `notes`
    // outlives it.
    std::array<std::vector<const std::shared_ptr<const NoteRecord>*>, 4> slots;
    for (const auto& note : notes)
        slots[rule.slotOf(note->updatedAt)].push_back(&note);
    std::vector<NoteRow> rows;
    // There is at most one heading per slot, so 10 notes need at most 14 rows.
    rows.reserve(notes.size() + slots.size());
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        if (slots[slot].empty())
            continue;
        rows.push_back({kHeadings[slot], nullptr});
        for (const auto* note : slots[slot])
            rows.push_back({QString(), *note});
    }
    // Compared before m_now and m_zone are overwritten, so it sees the previous reference time.
    const bool timeMoved = now != m_now || zone != m_zone;
    m_now = now;
    m_zone = zone;
    setRows(std::move(rows));
    if (timeMoved)
        refreshAll(); // short times are read against the new reference time
}

int NoteRowsModel::rowOf(const QString& noteId) const
{
    const std::string id = noteId.toStdString();
    for (std::size_t i = 0; i < rows().size(); ++i)
        if (rows()[i].note && rows()[i].note->id == id)
            return int(i);
    return -1;
}

int NoteRowsModel::nextNoteRow(int row, int step) const
{
    // Starts one step away, so `row` itself is never returned. For example, with rows [heading,
    // note, heading, note], row 1 and step 1 give 3.
    for (int at = row + step; at >= 0 && at < rowCount(); at += step)
        if (!rows()[std::size_t(at)].isHeading())
            return at;
    return -1;
}

QVariant NoteRowsModel::data(const QModelIndex& index, int role) const
{
    const NoteRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row->note ? QString::fromStdString(row->note->title) : row->heading;
    if (role == noteIdRole && row->note)
        return QString::fromStdString(row->note->id);
    return {};
}

} // namespace tovi::app

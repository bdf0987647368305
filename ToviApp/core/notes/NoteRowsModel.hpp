#pragma once
// The Notes list's rows as a list model: a heading row per non-empty bucket ("Today",
// "Yesterday", "This week", "Earlier") followed by its notes in list order. show() brings the
// rows to a new list through inserts, removes and changes (KeyedListModel), never a reset, and
// takes its reference time afresh each time the list changes: buckets and short times are read
// against it. Notes are shared with the view model, so a keystroke copies no note. GUI thread.
#include "core/base/KeyedListModel.hpp"
#include "store/NoteRecord.hpp"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace tovi::app {

struct NoteRow {
    QString heading;                        // a heading row's label; empty for a note
    std::shared_ptr<const NoteRecord> note; // null for a heading

    bool isHeading() const { return !note; }
    bool operator==(const NoteRow& other) const
    {
        return heading == other.heading && (note == other.note || (note && other.note && *note == *other.note));
    }
};

class NoteRowsModel final : public KeyedListModel<NoteRow> {
public:
    enum Role { noteIdRole = Qt::UserRole + 1 };

    explicit NoteRowsModel(QObject* parent = nullptr);

    // Groups `notes` (list order) under their buckets relative to `now` in `zone`.
    void show(const std::vector<std::shared_ptr<const NoteRecord>>& notes, const QDateTime& now, const QTimeZone& zone);
    const QDateTime& now() const { return m_now; }
    const QTimeZone& zone() const { return m_zone; }

    // The row of the note, or -1.
    int rowOf(const QString& noteId) const;
    // The next note row after (`step` 1) or before (-1) `row`, skipping headings; -1 at either end.
    int nextNoteRow(int row, int step) const;

    // Display: the note's title or the heading's label; noteIdRole: the note's id.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QDateTime m_now;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

} // namespace tovi::app

#pragma once
// Draws the Notes list's rows (the list's item delegate, so rows exist only as they are painted).
// A note row is 52 high, 2 above the next, inset 8 left and right: the outcome tick, the title
// (card title, primary, cut at the end), the project chip and run count under it, and the last
// update as a short time at the right; a radius-6 rounded rectangle behind it is tinted when the
// note is selected, else fades in the hover fill under the pointer. A heading row is the bucket's
// micro label, 12 above it and 4 below. Every text is drawn as plain text. GUI thread.
#include "core/notes/NoteRowsModel.hpp"

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

#include <functional>

namespace tovi::app {

class ListRowHover;

class ArchiveNoteRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr int kGap = 2;
    static constexpr int kInset = 8;

    // `isSelected` tells whether a note id is the selected note.
    ArchiveNoteRow(const NoteRowsModel& rows, const ListRowHover& hover, std::function<bool(const std::string&)> isSelected,
                   QObject* parent = nullptr);

    // A row's short time as drawn ("14:00", "Tue", "3 Dec").
    static QString shortTimeText(const NoteRecord& note, const NoteRowsModel& rows);
    // The rounded rectangle of a note row inside the cell the view gives it.
    static QRect rowRect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Rows drawn since the last reset (tests check that only rows in view are drawn).
    int paintedRowsForTesting() const { return m_painted; }
    void resetPaintedRowsForTesting() { m_painted = 0; }

private:
    void paintNote(QPainter* painter, const QStyleOptionViewItem& option, const NoteRecord& note, bool hovered) const;
    void paintHeading(QPainter* painter, const QStyleOptionViewItem& option, const QString& heading) const;
    // The title cut to `width`: measuring a title costs about as much as drawing it, and the same
    // rows are drawn again on every hover, keystroke and landing run.
    QString elidedTitle(const QString& title, const QFont& font, int width) const;

    const NoteRowsModel& m_rows;
    const ListRowHover& m_hover;
    std::function<bool(const std::string&)> m_isSelected;
    mutable int m_painted = 0;
    mutable QHash<QString, QString> m_elidedTitles; // for m_elidedFont at m_elidedWidth
    mutable QFont m_elidedFont;
    mutable int m_elidedWidth = -1;
};

} // namespace tovi::app

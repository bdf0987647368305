#pragma once
// Draws the Activity list's rows (the list's item delegate, so rows exist only as they are
// painted), in the run row's looks: inset 12 left and right, 2 above the next, padded 12 and 9,
// the tick, the note's title (13 medium, cut at the end), the project chip and the meta line, then
// at least 8 of space and how long ago the run started, worked out from the clock whenever the row
// is drawn; the hover fill fades in under the pointer. A day heading is the micro label, 14 above
// and 4 below, 12 in from the rows. Every text is drawn as plain text. GUI thread.
#include "core/archive/ActivityRowsModel.hpp"

#include <QStyledItemDelegate>

namespace tovi::app {

class Clock;
class ListRowHover;

class RunRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kInset = 12;
    static constexpr int kGap = 2;

    RunRowDelegate(const ActivityRowsModel& rows, const ListRowHover& hover, const Clock& clock, QObject* parent = nullptr);

    // A run row's height without the gap.
    static int runHeight();
    static QRect rowRect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int paintedRowsForTesting() const { return m_painted; }
    void resetPaintedRowsForTesting() { m_painted = 0; }

private:
    const ActivityRowsModel& m_rows;
    const ListRowHover& m_hover;
    const Clock& m_clock;
    mutable int m_painted = 0;
};

} // namespace tovi::app

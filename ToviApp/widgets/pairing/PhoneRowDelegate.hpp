#pragma once
// Draws the Phones section's rows (the lists' item delegates, so rows exist only as they are
// painted). A phone row: padded 14 and 12, the device tile (36, radius 8, ember tint), then at 12
// the name (card title, cut at the end) with its "Active"/"Idle" badge 8 after it, 2 above the
// platform line, and at the end the "…" button (28) that opens the phone's menu; filled while the
// pointer is over it or the keyboard is on its row. A received row: padded 14 and 10, the tick,
// the note's title (cut at the end), the project chip and how long ago the run started. Each row
// but the last ends in a divider inset 62 (phones) or 36 (received). Every text is drawn as plain
// text; names and titles through isolatedForDisplay. GUI thread.
#include "core/pairing/PhoneRowsModel.hpp"

#include <QStyledItemDelegate>

#include <optional>

namespace tovi::app {

class PhoneRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kDividerInset = 62;

    explicit PhoneRowDelegate(const PhoneRowsModel& rows, QObject* parent = nullptr);

    // A row's height, its divider included (the list shows one line less than it holds).
    static int rowHeight();
    // The "…" button within a row's cell.
    static QRect menuButtonRect(const QRect& cell);
    // The name as drawn.
    static QString shownName(const PhoneRow& row);

    // Where the pointer is over the list's viewport (none: outside).
    void setPointer(std::optional<QPoint> pointer) { m_pointer = pointer; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    int paintedRowsForTesting() const { return m_painted; }
    int sizeHintsForTesting() const { return m_sizeHints; }
    void resetPaintedRowsForTesting() { m_painted = m_sizeHints = 0; }

private:
    const PhoneRowsModel& m_rows;
    std::optional<QPoint> m_pointer;
    mutable int m_painted = 0;
    mutable int m_sizeHints = 0;
};

class ReceivedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kDividerInset = 36;

    explicit ReceivedRowDelegate(const ReceivedRowsModel& rows, QObject* parent = nullptr);

    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ReceivedRowsModel& m_rows;
};

} // namespace tovi::app

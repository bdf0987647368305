#pragma once
// Draws one deliverable of the Deliverables list (the list's item delegate, so rows exist only as
// they are painted): the kind symbol (14 medium, secondary) in a 20-wide box, the file name
// (card title, primary, shortened in the middle) over the meta line (note title, "·", kind, size
// and day; caption and mono meta, tertiary), and on the hovered row only the four 28-square icon
// buttons (Open, Show in Folder, Open note, Delete). A row is 54 high, 2 above the next, inset 24
// left and right, padded 12 inside, on a radius-6 hover fill that the list fades in. Every text is drawn as plain text.
// GUI thread.
#include "core/archive/ArtifactsLibrary.hpp"

#include <QStyledItemDelegate>

#include <array>
#include <functional>

namespace tovi::app {

class ArtifactRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 54;
    static constexpr int kGap = 2;
    static constexpr int kInset = 24;

    enum class Button { open, reveal, openNote, remove };
    struct ButtonSpec {
        Button button;
        const char* icon;
        const char* help;
    };
    static constexpr std::array<ButtonSpec, 4> kButtons = {{
        {Button::open, "arrow.up.right.square", "Open"},
        {Button::reveal, "magnifyingglass", "Show in Folder"},
        {Button::openNote, "note.text", "Open note"},
        {Button::remove, "trash", "Delete"},
    }};

    // `itemAt` gives the item a model row stands for.
    explicit ArtifactRow(std::function<const ArtifactsLibrary::Item*(int row)> itemAt, QObject* parent = nullptr);

    void setHoveredRow(int row) { m_hovered = row; }
    int hoveredRow() const { return m_hovered; }
    // How far the hovered row's fill has faded in (0 to 1).
    void setHoverAmount(double amount) { m_hoverAmount = amount; }

    // The row's rounded rectangle inside the cell the view gives it.
    static QRect rowRect(const QRect& cell);
    // The four buttons' rectangles, left to right, inside a cell.
    static std::array<QRect, 4> buttonRects(const QRect& cell);
    // The button under `pos` in `cell`, if any.
    static std::optional<Button> buttonAt(const QRect& cell, const QPoint& pos);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<const ArtifactsLibrary::Item*(int row)> m_itemAt;
    int m_hovered = -1;
    double m_hoverAmount = 1.0;
};

} // namespace tovi::app

/*
 * Draws a segmented picker over a list of (value, label) options. segmentRects is the single
 * source of geometry, used for the size hint, for painting and for hit testing. A left press
 * records which segment is under the pointer. The release selects that segment only if it is still
 * inside it, then emits activated. setSelection emits selectionChanged only when the value
 * actually changes.
 */
#include "widgets/design/TSegmented.hpp"

#include "core/design/Font.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovi::app {
namespace {

// The outer height is kSegmentHeight + 2 * kInset = 26.
constexpr int kInset = 2;
constexpr int kGap = 2;
constexpr int kSegmentHeight = 22;
constexpr int kSidePadding = 11;

} // namespace

TSegmented::TSegmented(QList<Option> options, const QVariant& selection, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_selection(selection)
{
    setFont(Font::system(12, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void TSegmented::setSelection(const QVariant& value)
{
    // Compared as QVariants; an equal value causes no repaint and no signal.
    if (m_selection == value)
        return;
    m_selection = value;
    update();
    Q_EMIT selectionChanged(value);
}

QList<QRect> TSegmented::segmentRects() const
{
    QList<QRect> rects;
    const QFontMetricsF metrics(font());
    int x = kInset;
    for (const Option& option : m_options) {
        // A label 30.2 wide gives 31 + 22 = 53; the first segment spans x 2 to 54, and the next
        // starts at 2 + 53 + 2 = 57.
        const int w = int(std::ceil(metrics.horizontalAdvance(option.second))) + 2 * kSidePadding;
        rects << QRect(x, kInset, w, kSegmentHeight);
        x += w + kGap;
    }
    return rects;
}

QSize TSegmented::sizeHint() const
{
    const QList<QRect> rects = segmentRects();
    // QRect::right is x + w - 1, hence the +1. A last segment at 57 and 40 wide gives 97, then + 2
    // = 99 wide. With no options the picker is 4 wide and 26 high.
    const int right = rects.isEmpty() ? kInset : rects.last().right() + 1;
    return QSize(right + kInset, kSegmentHeight + 2 * kInset);
}

void TSegmented::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(track, ThemeScope::color(this, Theme::inset));
    painter.setPen(QPen(ThemeScope::color(this, Theme::hairline), 1));
    painter.drawPath(track);

    painter.setFont(font());
    const QList<QRect> rects = segmentRects();
    for (int i = 0; i < m_options.size(); ++i) {
        // Every option whose value equals the selection is drawn as selected.
        const bool selected = m_options[i].first == m_selection;
        if (selected) {
            QPainterPath segment;
            segment.addRoundedRect(QRectF(rects[i]), 4, 4);
            painter.fillPath(segment, ThemeScope::color(this, Theme::ember));
        }
        painter.setPen(ThemeScope::color(this, selected ? Theme::textOnEmber : Theme::textSecondary));
        painter.drawText(rects[i], Qt::AlignCenter | Qt::TextSingleLine, m_options[i].second);
    }
}

void TSegmented::mousePressEvent(QMouseEvent* event)
{
    // Any press clears the old index first, so a non-left press cannot leave a stale one behind.
    m_pressed = -1;
    if (event->button() != Qt::LeftButton)
        return;
    const QList<QRect> rects = segmentRects();
    // Points in the gaps or the inset match no segment and leave -1, so the release does nothing.
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(event->position().toPoint()))
            m_pressed = i;
    }
    event->accept();
}

void TSegmented::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken and cleared in one step, so each press can produce at most one selection.
    const int pressed = std::exchange(m_pressed, -1);
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    // Releasing anywhere outside the pressed segment cancels, even if the pointer is over another
    // segment.
    if (!segmentRects().at(pressed).contains(event->position().toPoint()))
        return;
    const QVariant value = m_options[pressed].first;
    setSelection(value);
    // Emitted after setSelection, so listeners already see the new selection. It fires even when
    // the value did not change.
    Q_EMIT activated(value);
}

} // namespace tovi::app

/*
 * Draws a filter pill and handles its clicks itself. Its selected and hovering flags choose the
 * fill, the label's weight and the label's colour. Enter and leave events set hovering. A left
 * press followed by a left release inside the pill runs the stored action. The width always comes
 * from the semibold label, so toggling selection never changes the pill's size.
 */
#include "widgets/design/TFilterTab.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovi::app {

TFilterTab::TFilterTab(const QString& label, bool selected, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_selected(selected)
    , m_action(std::move(action))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Fixed to the hint so a layout cannot stretch or squeeze the pill.
    setFixedSize(sizeHint());
}

QFont TFilterTab::labelFont() const { return Font::system(12, m_selected ? QFont::DemiBold : QFont::Normal); }

void TFilterTab::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The hint does not depend on selection, so this only re-applies the same size before the
    // repaint.
    setFixedSize(sizeHint());
    update();
}

QSize TFilterTab::sizeHint() const
{
    // The width of the semibold label, so a tab keeps its size when it is selected.
    const double text = QFontMetricsF(Font::system(12, QFont::DemiBold)).horizontalAdvance(m_label);
    // The 20 is 10 of padding on each side: a label 41.3 wide gives ceil 42 + 20 = 62.
    return QSize(int(std::ceil(text)) + 20, 26);
}

void TFilterTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection takes precedence over hover; an unselected pill that is not under the pointer gets
    // no fill.
    if (m_selected || m_hovering) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(shape, ThemeScope::color(this, m_selected ? Theme::emberTint : Theme::hoverFill));
    }
    painter.setFont(labelFont());
    painter.setPen(ThemeScope::color(this, m_selected ? Theme::textPrimary : Theme::textSecondary));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

void TFilterTab::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void TFilterTab::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void TFilterTab::mousePressEvent(QMouseEvent* event) { m_pressed = event->button() == Qt::LeftButton; }

void TFilterTab::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging out of the pill before releasing cancels the click, as does a press or release with
    // any button other than the left one.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the action runs, so a later stray release cannot fire the action again.
    m_pressed = false;
    if (click && m_action)
        m_action();
}

} // namespace tovi::app

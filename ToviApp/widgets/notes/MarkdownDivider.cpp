/*
 * Paints a full-width 1 px line in the given colour at y = 2 of a widget fixed at 5 px tall.
 */
#include "widgets/notes/MarkdownDivider.hpp"

#include <QPainter>

namespace tovi::app {

MarkdownDivider::MarkdownDivider(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MarkdownDivider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(QRect(0, 2, width(), 1), m_color); }

} // namespace tovi::app

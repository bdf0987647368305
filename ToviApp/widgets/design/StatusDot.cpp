/*
 * Paints a borderless disc in a theme colour, centred in the widget, at whatever opacity
 * dotOpacity returns, so subclasses can animate it.
 */
#include "widgets/design/StatusDot.hpp"

#include "widgets/style/ThemeScope.hpp"

#include <QPainter>

#include <cmath>

namespace tovi::app {

StatusDot::StatusDot(const ThemeColor& color, double size, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setColor(const ThemeColor& color)
{
    m_color = color;
    update();
}

QSize StatusDot::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(dotOpacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeScope::color(this, m_color));
    // The disc stays centred when the layout makes the widget larger than m_size.
    painter.drawEllipse(QRectF((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size));
}

} // namespace tovi::app

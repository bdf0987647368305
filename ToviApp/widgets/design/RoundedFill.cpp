/*
 * Paints its rectangle as a rounded path in a theme colour, looked up at every paint. When
 * setStroke has given it one, it also strokes the same path in a second colour.
 */
#include "widgets/design/RoundedFill.hpp"

#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QPainterPath>

namespace tovi::app {

RoundedFill::RoundedFill(const ThemeColor& fill, double radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
{
}

void RoundedFill::setStroke(std::optional<ThemeColor> stroke)
{
    m_stroke = stroke;
    update();
}

void RoundedFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps a 1 px stroke on pixel centres, inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A negative radius becomes half the shorter side. Example: 40×20 insets to 39×19, giving a
    // radius of 9.5.
    const double radius = m_radius < 0 ? std::min(box.width(), box.height()) / 2 : m_radius;
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, ThemeScope::color(this, m_fill));
    if (m_stroke) {
        painter.setPen(QPen(ThemeScope::color(this, *m_stroke), 1));
        painter.drawPath(path);
    }
}

} // namespace tovi::app

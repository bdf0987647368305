/*
 * Draws a line one device pixel thick, centred in a strip one pixel wide or tall. thicknessOn()
 * also lets other widgets, such as DegradedBanner, draw hairlines that match.
 */
#include "widgets/design/HairlineDivider.hpp"

#include "core/design/DotField.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QScreen>

#include <cmath>

namespace tovi::app {

HairlineDivider::HairlineDivider(bool vertical, QWidget* parent)
    : QWidget(parent)
    , m_vertical(vertical)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A whole pixel of room; the line inside it is one device pixel.
    if (m_vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

double HairlineDivider::thicknessOn(const QWidget* widget)
{
    const QScreen* s = widget->screen();
    // The screen may be null, so the device pixel ratio is passed as an optional instead of being
    // read directly.
    return hairlineThickness(s ? std::optional<double>(s->devicePixelRatio()) : std::nullopt);
}

QSize HairlineDivider::sizeHint() const { return m_vertical ? QSize(1, 10) : QSize(10, 1); }

void HairlineDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double t = thickness();
    // The line is centred in the 1-pixel frame: with a thickness of 0.5 it spans 0.25 to 0.75.
    const QRectF line = m_vertical ? QRectF((width() - t) / 2, 0, t, height()) : QRectF(0, (height() - t) / 2, width(), t);
    painter.fillRect(line, ThemeScope::color(this, Theme::hairline));
}

} // namespace tovi::app

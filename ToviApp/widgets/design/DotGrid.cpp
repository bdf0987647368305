/*
 * Paints the dots that dotFieldDots returns for the widget's current size and colour scheme. Each
 * dot is a filled circle of kDotDiameter in the primary text colour, with the dot's own opacity as
 * its alpha.
 */
#include "widgets/design/DotGrid.hpp"

#include "core/design/DotField.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>

namespace tovi::app {

DotGrid::DotGrid(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DotGrid::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = ThemeScope::schemeOf(this);
    QColor color = Theme::textPrimary.resolve(scheme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double r = kDotDiameter / 2;
    for (const Dot& dot : dotFieldDots(width(), height(), scheme)) {
        // One colour is reused for every dot and only its alpha changes, so the scheme is resolved
        // once per paint.
        color.setAlphaF(float(dot.opacity));
        painter.setBrush(color);
        painter.drawEllipse(QRectF(dot.centre.x() - r, dot.centre.y() - r, kDotDiameter, kDotDiameter));
    }
}

} // namespace tovi::app

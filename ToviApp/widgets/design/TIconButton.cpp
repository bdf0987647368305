/*
 * Paints a square icon button on top of HoverControl, which supplies the action and the hover
 * amount. One value, hoverAmount, both scales the fill's alpha and blends the icon tint from
 * secondary to primary text. The fill and the tint therefore change together.
 */
#include "widgets/design/TIconButton.hpp"

#include "widgets/style/Icons.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QPainterPath>

namespace tovi::app {

TIconButton::TIconButton(const QString& icon, const QString& help, double size, std::function<void()> action,
                         QWidget* parent)
    : HoverControl(std::move(action), parent)
    , m_icon(icon)
    , m_size(size)
{
    setFixedSize(28, 28);
    setToolTip(help);
}

void TIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double amount = hoverAmount();
    QColor fill = ThemeScope::color(this, Theme::hoverFill);
    // The theme's own alpha is scaled by the amount: an alpha of 0.08 at amount 0.5 paints at
    // 0.04, and amount 0 paints nothing.
    fill.setAlphaF(float(fill.alphaF() * amount));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, fill);
    const QColor tint = mixColors(ThemeScope::color(this, Theme::textSecondary),
                                  ThemeScope::color(this, Theme::textPrimary), amount);
    // Centres the icon box: size 16 in the 28 square starts at 6,6.
    const QRectF box(QPointF((width() - m_size) / 2, (height() - m_size) / 2), QSizeF(m_size, m_size));
    Icons::paint(painter, box, m_icon, tint);
}

} // namespace tovi::app

/*
 * A capsule push button drawn by hand on top of HoverControl, which holds the click action and the
 * hover state that paintEvent reads at each repaint. The size follows the label: sizeHint adds the
 * padding to the font's text metrics, and the fixed size policy keeps the button at exactly that
 * size.
 */
#include "widgets/quicksend/QuickSendPrimaryButton.hpp"

#include "core/design/Font.hpp"
#include "core/design/ToviBrand.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovi::app {

QuickSendPrimaryButton::QuickSendPrimaryButton(const QString& label, std::function<void()> action, QWidget* parent)
    : HoverControl(std::move(action), parent)
    , m_label(label)
{
    setFont(Font::system(12.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuickSendPrimaryButton::setLabel(const QString& label)
{
    // An unchanged label skips the relayout and the repaint.
    if (m_label == label)
        return;
    m_label = label;
    // The hint depends on the label, so the layout is asked to resize the button.
    updateGeometry();
    update();
}

QSize QuickSendPrimaryButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Example: a label 60.3 wide in a font 15.2 high gives ceil(60.3 + 28) = 89 by ceil(15.2 + 14)
    // = 30.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_label) + 2 * 14)), int(std::ceil(metrics.height() + 2 * 7)));
}

void QuickSendPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    QPainterPath capsule;
    const QRectF r(rect());
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.fillPath(capsule, isHovering() && isEnabled() ? BrandColor::toviEmberPressed() : BrandColor::toviEmber());
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

} // namespace tovi::app

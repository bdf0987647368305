/*
 * Lays out a bare text button: its size is the label's exact measured extent in a 12 px medium
 * font, and it paints the label left-aligned on one line in the brand ember, underlined while
 * hovering.
 */
#include "widgets/QuickSendTextButton.hpp"

#include "core/Font.hpp"
#include "core/ToviBrand.hpp"

#include <QPainter>

#include <cmath>

namespace tovi::app {

QuickSendTextButton::QuickSendTextButton(const QString& label, std::function<void()> action, QWidget* parent)
    : HoverControl(std::move(action), parent)
    , m_label(label)
{
    setFont(Font::system(12, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QuickSendTextButton::sizeHint() const
{
    // The fractional advance and height are rounded up so the label is never clipped; an advance
    // of 47.3 gives a width of 48.
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_label))), int(std::ceil(metrics.height())));
}

void QuickSendTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont f = font();
    f.setUnderline(isHovering());
    painter.setFont(f);
    painter.setPen(BrandColor::toviEmber());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
}

} // namespace tovi::app

/*
 * Draws a text link on top of HoverControl. The widget is exactly the size of its label and paints
 * the label alone, in ember.
 */
#include "widgets/design/TLinkButton.hpp"

#include "core/design/Font.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>

#include <cmath>

namespace tovi::app {

TLinkButton::TLinkButton(const QString& label, std::function<void()> action, QWidget* parent)
    : HoverControl(std::move(action), parent)
    , m_label(label)
{
    setFont(Font::system(12, QFont::Medium));
    // Together with the hint below, this keeps the widget the size of its text in any layout.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TLinkButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Both dimensions are rounded up so the text is never clipped: an advance of 52.4 gives 53.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_label))), int(std::ceil(metrics.height())));
}

void TLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont f = font();
    // The underline follows the flag itself, not the fade.
    f.setUnderline(isHovering());
    painter.setFont(f);
    // Ember in every state; only the underline reacts to the pointer.
    painter.setPen(ThemeScope::color(this, Theme::ember));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
}

} // namespace tovi::app

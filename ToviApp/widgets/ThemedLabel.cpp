/*
 * A plain-text, non-interactive QLabel whose colour is a theme token resolved on each paint. In
 * elide mode it draws its own single right-elided line; otherwise it copies the resolved colour
 * into its palette and lets QLabel paint.
 */
#include "widgets/ThemedLabel.hpp"

#include "widgets/ThemeScope.hpp"

#include <QPainter>

namespace tovi::app {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, const ThemeColor& color, QWidget* parent)
    : QLabel(parent)
    , m_color(color)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(font);
    setText(text);
}

void ThemedLabel::setColor(const ThemeColor& color)
{
    m_color = color;
    update();
}

void ThemedLabel::setElide(bool elide)
{
    m_elide = elide;
    // Eliding draws a single line, so word wrap is turned off; turning elide off again does not
    // turn wrap back on.
    if (elide)
        setWordWrap(false);
    updateGeometry();
    update();
}

void ThemedLabel::setTracking(double tracking)
{
    QFont f = font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    setFont(f);
}

QSize ThemedLabel::minimumSizeHint() const
{
    if (!m_elide)
        return QLabel::minimumSizeHint();
    const QFontMetrics metrics(font());
    // An eliding label may shrink to one ellipsis wide plus one pixel, and one line high, because
    // its text is shortened to whatever width it gets.
    return QSize(metrics.horizontalAdvance(QStringLiteral("\u2026")) + 1, metrics.height());
}

void ThemedLabel::paintEvent(QPaintEvent* event)
{
    const QColor color = ThemeScope::color(this, m_color);
    if (!m_elide) {
        // Set only when the appearance changed, so a paint does not schedule another forever.
        if (palette().color(QPalette::WindowText) != color) {
            QPalette p = palette();
            // All three colour groups get the colour, so the text looks the same when the window
            // is inactive or the label is disabled.
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                p.setColor(group, QPalette::WindowText, color);
                p.setColor(group, QPalette::Text, color);
            }
            setPalette(p);
        }
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(color);
    painter.setFont(font());
    const QRect area = contentsRect();
    // The text is elided against the contents width; the label's own alignment is kept but forced
    // to a single line.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

} // namespace tovi::app

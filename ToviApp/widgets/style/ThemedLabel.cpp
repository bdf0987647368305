/*
 * A plain-text QLabel whose colour token is resolved on each paint. One-line labels paint their
 * own text, elided to the contents width when elide is set, and keep an ellipsis tooltip in step.
 * Word-wrapped labels fall back to QLabel and receive WindowText and Text in the resolved colour
 * at polish and whenever a paint finds the colour changed.
 */
#include "widgets/style/ThemedLabel.hpp"

#include "widgets/style/ThemeScope.hpp"

#include <QEvent>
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
    // Eliding needs one line; shownText and paintEvent take the plain QLabel path whenever word
    // wrap is on.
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

QSize ThemedLabel::sizeHint() const
{
    if (wordWrap())
        return QLabel::sizeHint();
    const QMargins m = contentsMargins();
    const QFontMetrics metrics(font());
    // One line of the font plus margins; e.g. an advance of 80 with 2-pixel side margins gives a
    // width of 85.
    return QSize(metrics.horizontalAdvance(text()) + 1 + m.left() + m.right(), metrics.height() + m.top() + m.bottom());
}

QSize ThemedLabel::minimumSizeHint() const
{
    if (!m_elide)
        return wordWrap() ? QLabel::minimumSizeHint() : sizeHint();
    const QMargins m = contentsMargins();
    const QFontMetrics metrics(font());
    // While eliding, the label may be squeezed down to the width of the ellipsis alone.
    return QSize(metrics.horizontalAdvance(QStringLiteral("\u2026")) + 1 + m.left() + m.right(),
                 metrics.height() + m.top() + m.bottom());
}

void ThemedLabel::syncPalette(const QColor& color)
{
    // Set only when the colour differs, so a paint does not schedule another forever.
    if (palette().color(QPalette::WindowText) == color)
        return;
    QPalette p = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Every group is set, so inactive and disabled windows show the same colour.
        p.setColor(group, QPalette::WindowText, color);
        p.setColor(group, QPalette::Text, color);
    }
    setPalette(p);
}

bool ThemedLabel::event(QEvent* event)
{
    // Resolved once its window is known, before the first paint; paints catch later changes.
    if (event->type() == QEvent::Polish && wordWrap())
        syncPalette(ThemeScope::color(this, m_color));
    return QLabel::event(event);
}

void ThemedLabel::paintEvent(QPaintEvent* event)
{
    const QColor color = ThemeScope::color(this, m_color);
    if (wordWrap()) {
        syncPalette(color);
        QLabel::paintEvent(event);
        return;
    }
    // One line: drawn here, which spares every row's labels a palette of their own.
    QPainter painter(this);
    painter.setPen(color);
    painter.setFont(font());
    const QRect area = contentsRect();
    const QString shown = shownText();
    syncElisionToolTip(shown);
    // TextSingleLine draws any newline in the text as a space.
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

void ThemedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Whether the text is cut depends on the width, so the tooltip is settled on resize as well as
    // on paint.
    if (m_elide)
        syncElisionToolTip(shownText());
}

QString ThemedLabel::shownText() const
{
    if (!m_elide || wordWrap())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ThemedLabel::syncElisionToolTip(const QString& shown)
{
    // A tooltip the caller set stays; the one set here follows the text and the width.
    if (!m_ownToolTip && !toolTip().isEmpty())
        return;
    const bool cut = shown != text();
    // Owned only while cut, so once the text fits and the tip is cleared, a tooltip the caller
    // sets later is left alone.
    m_ownToolTip = cut;
    const QString tip = cut ? text() : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace tovi::app

/*
 * Shows one line of text and rolls the changed characters when setText replaces it. The animation
 * m_roll drives m_progress from 0 to 1, and each step triggers a repaint. Once m_progress reaches
 * 1, paintEvent draws the new text plainly. Before that, it draws the old and new strings
 * character by character, matched from their right ends, and only the characters that differ slide
 * and fade. sizeHint takes the wider of the two strings, so neither is cut horizontally while
 * rolling.
 */
#include "widgets/design/RollingText.hpp"

#include "widgets/style/Animations.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>

#include <cmath>

namespace tovi::app {

RollingText::RollingText(const QString& text, const QFont& font, const ThemeColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The roll lasts 300 ms, and its value runs from 0 to 1.
    m_roll.setDuration(300);
    m_roll.setEasingCurve(Animations::easeOut());
    m_roll.setStartValue(0.0);
    m_roll.setEndValue(1.0);
    // Each animation value becomes m_progress, which paintEvent reads on the repaint scheduled
    // here.
    connect(&m_roll, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
}

void RollingText::setTracking(double tracking)
{
    QFont f = font();
    // Letter spacing is in absolute pixels. updateGeometry follows because sizeHint depends on the
    // font.
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    setFont(f);
    updateGeometry();
}

void RollingText::setText(const QString& text, bool animated)
{
    // The same text returns early, so no roll restarts and m_previous keeps its value.
    if (text == m_text)
        return;
    // The old text is kept for painting the outgoing characters and for sizing.
    m_previous = m_text;
    m_text = text;
    // An unfinished roll is dropped, and m_previous is the text it was rolling towards.
    m_roll.stop();
    updateGeometry();
    if (animated && !Animations::off()) {
        m_progress = 0;
        m_roll.start();
    } else {
        // A progress of 1 makes paintEvent draw only the new text, with no roll.
        m_progress = 1;
    }
    update();
}

QSize RollingText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double width = std::max(metrics.horizontalAdvance(m_text), metrics.horizontalAdvance(m_previous));
    return QSize(int(std::ceil(width)) + 1, int(std::ceil(metrics.height())));
}

void RollingText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    const QColor color = ThemeScope::color(this, m_color);
    const QFontMetricsF metrics(font());
    // The baseline centres the font's line height vertically in the widget.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    if (m_progress >= 1) {
        painter.setPen(color);
        painter.drawText(QPointF(0, baseline), m_text);
        return;
    }
    // Characters are compared from the right, where the digits of a changing count differ.
    const double lift = height() * m_progress;
    auto drawRun = [&](const QString& text, bool incoming) {
        double x = 0;
        const int offsetFromEnd = int(text.size());
        for (int i = 0; i < text.size(); ++i) {
            const int fromEnd = offsetFromEnd - i;
            const QString& other = incoming ? m_previous : m_text;
            // Example: rolling "12" to "13", index 1 of "13" has fromEnd 1 and j 1 in "12". Since
            // '3' differs from '2', it rolls, while index 0 ('1') matches and stays still.
            const int j = int(other.size()) - fromEnd;
            const bool same = j >= 0 && other.at(j) == text.at(i);
            const QString ch = text.mid(i, 1);
            QColor c = color;
            double y = baseline;
            if (!same) {
                y += incoming ? height() - lift : -lift;
                // Incoming characters fade in with the progress, and outgoing characters fade out.
                c.setAlphaF(float(color.alphaF() * (incoming ? m_progress : 1 - m_progress)));
            } else if (!incoming) {
                x += metrics.horizontalAdvance(ch);
                continue; // unchanged characters are drawn once, with the incoming text
            }
            painter.setPen(c);
            painter.drawText(QPointF(x, y), ch);
            x += metrics.horizontalAdvance(ch);
        }
    };
    // The clip keeps the shifted glyphs within the widget's rectangle.
    painter.setClipRect(rect());
    // The old run is drawn first and the new run over it, so unchanged characters are drawn once.
    drawRun(m_previous, false);
    drawRun(m_text, true);
}

} // namespace tovi::app

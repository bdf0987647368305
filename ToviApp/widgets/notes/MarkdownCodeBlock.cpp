/*
 * Draws a code block from three widgets: a frame that paints a rounded, bordered fill, a clip
 * widget inset 1 px inside that border, and a plain-text label inside the clip that is moved left
 * to scroll. The constructor sizes the label to its text and fixes the frame's height to match.
 * resizeEvent fits the clip to the frame. wheelEvent turns mostly sideways wheel movement into
 * scrollTo calls, which keep the offset within the part of the label wider than the clip.
 */
#include "widgets/notes/MarkdownCodeBlock.hpp"

#include "core/design/Font.hpp"
#include "core/notes/MarkdownColors.hpp"

#include <QLabel>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace tovi::app {

MarkdownCodeBlock::MarkdownCodeBlock(const QString& code, const MarkdownColors& colors, QWidget* parent)
    : QWidget(parent)
    , m_fill(colors.codeFill)
    , m_border(colors.hairline)
{
    setObjectName(QStringLiteral("codeBlock"));
    m_clip = new QWidget(this);
    m_clip->move(1, 1); // inside the 1 px border
    m_label = new QLabel(m_clip);
    m_label->setObjectName(QStringLiteral("code"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(code);
    m_label->setFont(Font::monoBody());
    m_label->setWordWrap(false);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The clip already sits 1 px inside the border, so kPadding 10 gives 9 px of margin plus the 1
    // px border.
    m_label->setContentsMargins(kPadding - 1, kPadding - 1, kPadding - 1, kPadding - 1);
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, colors.text);
    m_label->setPalette(p);
    m_label->resize(m_label->sizeHint());
    // Two more pixels than the label, for the 1 px border above and below the clip.
    setFixedHeight(m_label->height() + 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MarkdownCodeBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1 px pen lands on whole pixels inside the widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(outer, 6, 6);
}

void MarkdownCodeBlock::resizeEvent(QResizeEvent*)
{
    m_clip->resize(std::max(0, width() - 2), std::max(0, height() - 2));
    // Re-clamps the offset. For example, a 500 px label in a 400 px clip allows 100; if the clip
    // grows to 480, an offset of 100 becomes 20.
    scrollTo(m_offset);
}

void MarkdownCodeBlock::wheelEvent(QWheelEvent* event)
{
    // Sideways wheel movement scrolls the code; up and down belong to the section's scroll view.
    const QPoint delta = event->angleDelta();
    if (std::abs(delta.x()) > std::abs(delta.y())) {
        // Half the angle delta, so a 120 notch moves 60 px.
        scrollTo(m_offset - delta.x() / 2);
        event->accept();
        return;
    }
    // Left unaccepted so the event goes on to the scroll view around the block.
    event->ignore();
}

void MarkdownCodeBlock::scrollTo(int offset)
{
    // The max(0, …) keeps the upper bound from going below the lower one when the label is
    // narrower than the clip, so the offset stays 0.
    m_offset = std::clamp(offset, 0, std::max(0, m_label->width() - m_clip->width()));
    m_label->move(-m_offset, 0);
}

} // namespace tovi::app

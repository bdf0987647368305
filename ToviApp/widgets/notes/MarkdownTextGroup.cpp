/*
 * Extends the fitted text view by drawing a rounded bar at the left of each block whose format
 * carries the quote-bar property. The bars are drawn after the text. The scan starts at the block
 * hit at the top of the repainted band and stops at the first block whose top is below that band.
 */
#include "widgets/notes/MarkdownTextGroup.hpp"

#include "core/notes/MarkdownColors.hpp"
#include "core/notes/MarkdownDocumentBuilder.hpp"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace tovi::app {

MarkdownTextGroup::MarkdownTextGroup(const MarkdownColors& colors, QWidget* parent)
    : FittedTextView(colors.textToken, parent)
    , m_barColor(colors.hairlineStrong)
{
    QPalette p = palette();
    p.setColor(QPalette::Link, colors.link);
    setPalette(p);
}

void MarkdownTextGroup::paintEvent(QPaintEvent* event)
{
    // The text goes first so the bars paint over it.
    QTextBrowser::paintEvent(event);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_barColor);
    auto* layout = document()->documentLayout();
    // Only the blocks in the repainted band: a long answer has thousands.
    const QRect band = event->rect();
    // A fuzzy hit gives the nearest position even in a margin. A negative result is clamped to the
    // first block by the max(0, …) below.
    const int first = layout->hitTest(QPointF(0, band.top()), Qt::FuzzyHit);
    for (QTextBlock block = document()->findBlock(std::max(0, first)); block.isValid(); block = block.next()) {
        if (layout->blockBoundingRect(block).top() > band.bottom())
            break;
        if (!block.blockFormat().hasProperty(MarkdownDocumentBuilder::kQuoteBarProperty))
            continue;
        QTextLayout* lines = block.layout();
        if (!lines || lines->lineCount() == 0)
            continue;
        // From the first line's top to the last line's bottom: as tall as the quoted text.
        const double origin = layout->blockBoundingRect(block).top();
        const QTextLine first = lines->lineAt(0);
        const QTextLine last = lines->lineAt(lines->lineCount() - 1);
        // Line positions are relative to their block, so the block's top in the document is added.
        const double top = origin + first.y();
        const double bottom = origin + last.y() + last.height();
        painter.drawRoundedRect(QRectF(0, top, MarkdownDocumentBuilder::kQuoteBarWidth, bottom - top), 1, 1);
    }
}

} // namespace tovi::app

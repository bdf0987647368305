#include "widgets/design/FittedTextView.hpp"

#include "widgets/style/ThemeScope.hpp"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <cmath>

namespace tovi::app {

FittedTextView::FittedTextView(const ThemeColor& text, QWidget* parent)
    : QTextBrowser(parent)
    , m_text(text)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    applyTextColor();
    setFixedHeight(0);
}

void FittedTextView::applyTextColor()
{
    const QColor color = ThemeScope::color(this, m_text);
    if (palette().color(QPalette::Text) == color)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void FittedTextView::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTextColor();
}

void FittedTextView::showEvent(QShowEvent* event)
{
    applyTextColor();
    QTextBrowser::showEvent(event);
}

QVariant FittedTextView::loadResource(int, const QUrl&) { return {}; }

// The frame's inside rather than the viewport: a widget shown for the first time gets its resize
// before its viewport is laid out, and the text would be fitted to a stale width.
void FittedTextView::fitHeight() { fitToWidth(contentsRect().width()); }

int FittedTextView::fitToWidth(int width)
{
    document()->setTextWidth(std::max(1, width));
    // To the last line's box: the spacing Qt leaves under it is not part of the text.
    const QTextBlock last = document()->lastBlock();
    double bottom = document()->size().height();
    if (last.isValid() && last.layout() && last.layout()->lineCount() > 0) {
        const QTextLine line = last.layout()->lineAt(last.layout()->lineCount() - 1);
        bottom = document()->documentLayout()->blockBoundingRect(last).top() + line.y() + line.height();
    }
    const int height = static_cast<int>(std::ceil(bottom));
    if (height != this->height())
        setFixedHeight(height);
    return height;
}

void FittedTextView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

void FittedTextView::wheelEvent(QWheelEvent* event) { event->ignore(); }

} // namespace tovi::app

/*
 * A HoverControl with a margin-free horizontal layout holding one content widget, painting a
 * rounded fill behind it from the selection state or the hover amount.
 */
#include "widgets/style/HoverRow.hpp"

#include "widgets/style/ThemeScope.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tovi::app {

HoverRow::HoverRow(bool selected, const ThemeColor& selectedFill, std::function<void()> action, QWidget* content,
                   QWidget* parent)
    : HoverControl(std::move(action), parent)
    , m_selected(selected)
    , m_selectedFill(selectedFill)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Replaces HoverControl's pointing-hand cursor with the arrow.
    setCursor(Qt::ArrowCursor);
    if (content)
        setContent(content);
}

void HoverRow::setContent(QWidget* content)
{
    m_content = content;
    // Reparented only when needed; the row then deletes the content with itself. Each call adds to
    // the layout, so two calls lay out both widgets.
    if (content->parentWidget() != this)
        content->setParent(this);
    // Mouse transparency lets presses, releases and hover reach the row instead of the content.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(content);
}

void HoverRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void HoverRow::paintEvent(QPaintEvent*)
{
    QColor fill;
    if (m_selected) {
        fill = ThemeScope::color(this, m_selectedFill);
    } else {
        fill = ThemeScope::color(this, Theme::hoverFill);
        fill.setAlphaF(float(fill.alphaF() * hoverAmount()));
    }
    // A fully transparent colour skips painting, as for an unhovered, unselected row.
    if (fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, fill);
}

} // namespace tovi::app

/*
 * Draws one symbol through Icons, centred in the widget, in a Theme colour resolved against the
 * window's appearance at every paint. Changing the symbol or colour only stores them and schedules
 * a repaint.
 */
#include "widgets/style/SymbolView.hpp"

#include "widgets/style/Icons.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>

#include <cmath>

namespace tovi::app {

SymbolView::SymbolView(const QString& symbol, double size, const ThemeColor& color, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& symbol, const ThemeColor& color)
{
    m_symbol = symbol;
    m_color = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    // Rounded up so a fractional size still gets a frame that holds the whole symbol, e.g. 12.5
    // gives a 13 by 13 hint.
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box(QPointF((width() - m_size) / 2, (height() - m_size) / 2), QSizeF(m_size, m_size));
    Icons::paint(painter, box, m_symbol, ThemeScope::color(this, m_color));
}

} // namespace tovi::app

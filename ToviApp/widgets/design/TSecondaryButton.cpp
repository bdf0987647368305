/*
 * Paints the outlined button on top of HoverControl. The hover amount fades in a fill and, for a
 * destructive button, shifts the outline toward rose. A destructive button also draws its label in
 * rose. The size depends only on the label.
 */
#include "widgets/design/TSecondaryButton.hpp"

#include "core/design/Font.hpp"
#include "widgets/style/ThemeScope.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tovi::app {
namespace {

constexpr double kRadius = 5;
constexpr double kPadding = 14;

} // namespace

TSecondaryButton::TSecondaryButton(const QString& label, bool destructive, std::function<void()> action, QWidget* parent)
    : HoverControl(std::move(action), parent)
    , m_label(label)
    , m_destructive(destructive)
{
    setFont(Font::buttonLabel());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TSecondaryButton::sizeHint() const
{
    const double text = QFontMetricsF(font()).horizontalAdvance(m_label);
    // A label 50.5 wide gives ceil(50.5 + 28) = 79 by 28.
    return QSize(int(std::ceil(text + 2 * kPadding)), 28);
}

void TSecondaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double amount = hoverAmount();
    // Inset by half a pixel so the 1-pixel stroke falls on whole pixels and is not cut off at the
    // edges.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, kRadius, kRadius);

    QColor fill = ThemeScope::color(this, m_destructive ? Theme::roseTint : Theme::hoverFill);
    // At amount 0 the fill is fully transparent and only the outline shows.
    fill.setAlphaF(float(fill.alphaF() * amount));
    painter.fillPath(shape, fill);

    const QColor hairline = ThemeScope::color(this, Theme::hairline);
    QColor stroke = hairline;
    // A plain button keeps its hairline outline at every hover amount; only a destructive one
    // blends.
    if (m_destructive) {
        QColor rose = ThemeScope::color(this, Theme::rose);
        rose.setAlphaF(0.3f);
        // Blends from the hairline colour toward rose at 30 % alpha as the hover amount grows.
        stroke = mixColors(hairline, rose, amount);
    }
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);

    painter.setPen(ThemeScope::color(this, m_destructive ? Theme::rose : Theme::textPrimary));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

} // namespace tovi::app

#include "widgets/design/CardBackground.hpp"

#include "widgets/style/ThemeScope.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovi::app {
namespace {

constexpr double kBlur = 3;
constexpr double kShadowDrop = 1;
constexpr int kMargin = 8; // room outside the widget for the blurred shadow

// Half the width of the box whose three passes approximate a Gaussian of `radius`.
int blurBox(double radius) { return std::max(1, int(std::lround(radius * std::sqrt(12.0 / 3.0 + 1.0) / 2.0))); }

// Three box blurs of the alpha channel approximate a Gaussian of `radius`; a pixel takes in
// the pixels up to 3 * blurBox(radius) away along each axis.
void blurAlpha(QImage& image, double radius)
{
    const int box = blurBox(radius);
    const int w = image.width();
    const int h = image.height();
    auto* const pixels = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    std::vector<int> line(std::max(w, h));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        const qsizetype step = horizontal ? 1 : stride;
        for (int o = 0; o < outer; ++o) {
            QRgb* const first = horizontal ? pixels + o * stride : pixels + o;
            for (int i = 0; i < inner; ++i)
                line[i] = qAlpha(first[i * step]);
            int sum = 0;
            for (int i = -box; i <= box; ++i)
                sum += (i >= 0 && i < inner) ? line[i] : 0;
            for (int i = 0; i < inner; ++i) {
                first[i * step] = qRgba(0, 0, 0, sum / (2 * box + 1));
                const int out = i - box;
                const int in = i + box + 1;
                sum += (in < inner ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

// The shape of `size` in black with a margin around it, blurred and tinted `color`.
QImage blurredShape(QSize size, double radius, const QColor& color)
{
    QImage shadow(size + QSize(2 * kMargin, 2 * kMargin), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath local;
        local.addRoundedRect(QRectF(kMargin, kMargin, size.width(), size.height()), radius, radius);
        p.fillPath(local, Qt::black);
    }
    blurAlpha(shadow, kBlur);
    QPainter p(&shadow);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shadow.rect(), color);
    return shadow;
}

// Blurring costs in proportion to the area, and a large card repaints whenever it is rebuilt.
// Away from the rounded corners every column of the blurred shape is like its neighbours (and
// every row), as long as the blur reaches no corner: so the shape is blurred at the smallest
// size that keeps both corners and the blur's reach apart, then widened to the card's size by
// repeating its one middle column and row.
QImage shadowImage(QSize size, double radius, const QColor& color)
{
    const int keep = int(std::ceil(radius)) + 3 * blurBox(kBlur); // from the shape's edge
    const int smallest = 2 * keep + 1;
    const QSize small(std::min(size.width(), smallest), std::min(size.height(), smallest));
    const QImage blurred = blurredShape(small, radius, color);
    if (small == size)
        return blurred;

    const int middle = kMargin + keep; // the repeated column and row of `blurred`
    const int extraWidth = size.width() - small.width();
    const int extraHeight = size.height() - small.height();
    QImage shadow(size + QSize(2 * kMargin, 2 * kMargin), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < shadow.height(); ++y) {
        const int from = y <= middle ? y : std::max(middle, y - extraHeight);
        const auto* source = reinterpret_cast<const QRgb*>(blurred.constScanLine(from));
        auto* target = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        if (extraWidth == 0) {
            std::copy_n(source, blurred.width(), target);
            continue;
        }
        target = std::copy_n(source, middle, target);
        target = std::fill_n(target, extraWidth + 1, source[middle]);
        std::copy(source + middle + 1, source + blurred.width(), target);
    }
    return shadow;
}

} // namespace

CardBackground::CardBackground(double radius, QObject* parent)
    : QGraphicsEffect(parent)
    , m_radius(radius)
{
}

CardBackground* CardBackground::apply(QWidget* widget, double radius)
{
    auto* effect = new CardBackground(radius, widget);
    widget->setGraphicsEffect(effect);
    return effect;
}

QRectF CardBackground::boundingRectFor(const QRectF& rect) const
{
    return rect.adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

void CardBackground::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF card = sourceBoundingRect(Qt::LogicalCoordinates);
    const QWidget* widget = qobject_cast<QWidget*>(parent());

    QPainterPath shape;
    shape.addRoundedRect(card, m_radius, m_radius);

    // The shadow: the card's shape in the shadow colour, blurred, one pixel down; rebuilt only
    // when the size or the colour changes (hovering a row inside the card repaints the card).
    const QColor shadowColor = ThemeScope::color(widget, Theme::shadowResting);
    if (m_shadow.isNull() || m_shadowSize != card.size() || m_shadowColor != shadowColor) {
        m_shadowSize = card.size();
        m_shadowColor = shadowColor;
        m_shadow = shadowImage(card.size().toSize(), m_radius, shadowColor);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawImage(card.topLeft() + QPointF(-kMargin, -kMargin + kShadowDrop), m_shadow);
    painter->fillPath(shape, ThemeScope::color(widget, Theme::elevated));
    painter->drawPixmap(offset, content);
    QPainterPath stroke;
    stroke.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    painter->setPen(QPen(ThemeScope::color(widget, Theme::hairline), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(stroke);
    painter->restore();
}

} // namespace tovi::app

/*
 * Paints a widget as a raised card by using a graphics effect: a blurred shadow, a rounded fill in
 * the elevated theme colour, the widget's own pixels, then a one-pixel hairline border. The shadow
 * image is costly to build, so it is cached with the size and colour it was made for and rebuilt
 * only when either changes. The effect's bounds grow by kMargin on every side so the blurred edge
 * is not clipped.
 */
#include "widgets/CardBackground.hpp"

#include "widgets/ThemeScope.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>
#include <vector>

namespace tovi::app {
namespace {

constexpr double kBlur = 3;
constexpr double kShadowDrop = 1;
constexpr int kMargin = 8; // room outside the widget for the blurred shadow

// Three box blurs of the alpha channel approximate a Gaussian of `radius`.
void blurAlpha(QImage& image, double radius)
{
    // Box half-width from the radius; for kBlur 3: 3 × √5 / 2 ≈ 3.35, rounded to 3, so each pass
    // averages 7 pixels.
    const int box = std::max(1, int(std::lround(radius * std::sqrt(12.0 / 3.0 + 1.0) / 2.0)));
    const int w = image.width();
    const int h = image.height();
    // Holds the original alphas of one row or column, since the pixels are overwritten while the
    // window still needs them.
    std::vector<int> line(std::max(w, h));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto pixel = [&](int i) -> QRgb& {
                return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? o : i))[horizontal ? i : o];
            };
            for (int i = 0; i < inner; ++i)
                line[i] = qAlpha(pixel(i));
            // Pixels past the edge count as zero, so the shadow fades out at the image border.
            int sum = 0;
            for (int i = -box; i <= box; ++i)
                sum += (i >= 0 && i < inner) ? line[i] : 0;
            for (int i = 0; i < inner; ++i) {
                pixel(i) = qRgba(0, 0, 0, sum / (2 * box + 1));
                const int out = i - box;
                const int in = i + box + 1;
                // Slides the window one pixel: adds the entering alpha and drops the leaving one.
                sum += (in < inner ? line[in] : 0) - (out >= 0 ? line[out] : 0);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

QImage shadowImage(QSizeF size, double radius, const QColor& color)
{
    // The image is larger than the card by kMargin on each side, e.g. a 200×100 card gives
    // 216×116.
    QImage shadow((size + QSizeF(2 * kMargin, 2 * kMargin)).toSize(), QImage::Format_ARGB32_Premultiplied);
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
    // SourceIn keeps the blurred alpha and replaces the black with the shadow colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shadow.rect(), color);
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
    // The parent is the widget when the effect was made through apply.
    const QWidget* widget = qobject_cast<QWidget*>(parent());

    QPainterPath shape;
    shape.addRoundedRect(card, m_radius, m_radius);

    // The shadow: the card's shape in the shadow colour, blurred, one pixel down; rebuilt only
    // when the size or the colour changes (hovering a row inside the card repaints the card).
    const QColor shadowColor = ThemeScope::color(widget, Theme::shadowResting);
    if (m_shadow.isNull() || m_shadowSize != card.size() || m_shadowColor != shadowColor) {
        m_shadowSize = card.size();
        m_shadowColor = shadowColor;
        m_shadow = shadowImage(card.size(), m_radius, shadowColor);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Offset by the margin so the shape lines up with the card, then moved kShadowDrop pixels
    // down.
    painter->drawImage(card.topLeft() + QPointF(-kMargin, -kMargin + kShadowDrop), m_shadow);
    painter->fillPath(shape, ThemeScope::color(widget, Theme::elevated));
    painter->drawPixmap(offset, content);
    QPainterPath stroke;
    // A half-pixel inset puts the one-pixel pen on whole pixels, inside the card.
    stroke.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    painter->setPen(QPen(ThemeScope::color(widget, Theme::hairline), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(stroke);
    painter->restore();
}

} // namespace tovi::app

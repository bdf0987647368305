/*
 * Renders the tray icon on a transparent image sized from the mark's aspect ratio: eight dark
 * offset copies of the mark, the white mark over them, then the health dot; icon() bundles the 1x
 * and 2x renderings.
 */
#include "core/shell/MenuBarIcon.hpp"

#include "core/design/ToviBrand.hpp"

#include <QPainter>

#include <cmath>

namespace tovi::app {

namespace {

const QColor kEdge = QColor(0x1e, 0x17, 0x14, 220);

qreal markWidth(const QImage& mark)
{
    // A null or zero-height mark would divide by zero, so a fixed width is used; render() then
    // draws only the dot.
    if (mark.isNull() || mark.height() <= 0)
        return 24.75;
    // Example: a 30x20 mark gives 30 / 20 * 15 = 22.5 logical pixels.
    return qreal(mark.width()) / mark.height() * MenuBarIcon::kMarkHeight;
}

// The mark's shape in one colour, keeping its alpha.
QImage tinted(const QImage& mark, const QColor& colour)
{
    QImage image = mark.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // SourceIn paints the fill only where the image already has alpha.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    return image;
}

} // namespace

QColor MenuBarIcon::dotColor(Health health)
{
    switch (health) {
    case Health::green:
        return BrandColor::toviSage();
    case Health::starting:
    case Health::amber:
        return BrandColor::toviAmber();
    case Health::red:
        return BrandColor::toviRose();
    }
    return BrandColor::toviAmber();
}

int MenuBarIcon::logicalWidth(const QImage& mark)
{
    // One pixel each side for the mark's edge.
    return int(std::ceil(1 + markWidth(mark) + kSpacing + kDotSize + 1));
}

QImage MenuBarIcon::render(const QImage& mark, Health health, qreal scale)
{
    const int width = logicalWidth(mark);
    // Width 40 at scale 2 gives 80x44 pixels; the device pixel ratio lets painting use logical
    // units.
    QImage image(QSize(int(std::ceil(width * scale)), int(std::ceil(kHeight * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal top = (kHeight - kMarkHeight) / 2.0;
    const QRectF markRect(1, top, markWidth(mark), kMarkHeight);
    if (!mark.isNull()) {
        // The dark edge: the mark's shape drawn around the white mark, one logical pixel out.
        const QImage edge = tinted(mark, kEdge);
        // At scale 1 or more d is one logical pixel; below 1, e.g. 0.5, it is 1 / 0.5 = 2 logical,
        // which is one device pixel.
        const qreal d = std::max<qreal>(1.0, scale) / scale;
        for (const QPointF offset : {QPointF(-d, 0), QPointF(d, 0), QPointF(0, -d), QPointF(0, d), QPointF(-d, -d),
                                     QPointF(d, d), QPointF(-d, d), QPointF(d, -d)})
            p.drawImage(markRect.translated(offset), edge);
        p.drawImage(markRect, tinted(mark, Qt::white));
    }
    // The dot is centred vertically: (22 - 6) / 2 = 8.
    const QRectF dot(markRect.right() + kSpacing, (kHeight - kDotSize) / 2.0, kDotSize, kDotSize);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor(health));
    p.drawEllipse(dot);
    return image;
}

QIcon MenuBarIcon::icon(const QImage& mark, Health health)
{
    QIcon icon;
    // Both densities go in one icon, so the tray can use the one that fits the screen.
    icon.addPixmap(QPixmap::fromImage(render(mark, health, 1.0)));
    icon.addPixmap(QPixmap::fromImage(render(mark, health, 2.0)));
    return icon;
}


} // namespace tovi::app

#pragma once
// The card surface, applied to an existing widget without changing its geometry: behind it an
// elevated rounded rectangle casting a resting shadow (blur 3, 1 down, painted outside the
// widget), over it a 1-pixel hairline stroke along the same shape. No padding, no clipping.
// Implemented as the widget's graphics effect, so the widget must not carry another. GUI thread.
#include <QColor>
#include <QGraphicsEffect>
#include <QImage>

namespace tovi::app {

class CardBackground : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit CardBackground(double radius, QObject* parent = nullptr);

    // Decorates `widget` (the effect is owned by it) and returns the effect.
    static CardBackground* apply(QWidget* widget, double radius);

    double radius() const { return m_radius; }
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double m_radius;
    QImage m_shadow;
    QSizeF m_shadowSize;
    QColor m_shadowColor;
};

} // namespace tovi::app

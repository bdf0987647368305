#pragma once
// The application's style: Fusion for stock controls, with the parts Fusion draws in the
// desktop's colours drawn from the Theme instead, resolved against each widget's appearance at
// paint time. Scroll bars are 8 wide, without arrow buttons, a transparent track and a rounded
// handle (hairlineStrong, textTertiary while hovered or dragged); the menu bar is canvas with
// primary text; dialog buttons carry no icons. GUI thread.
#include <QProxyStyle>

namespace tovi::app {

class ToviStyle final : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int kScrollBarExtent = 8;

    ToviStyle(); // over Fusion

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};

} // namespace tovi::app

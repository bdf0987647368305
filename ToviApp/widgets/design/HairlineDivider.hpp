#pragma once
// A divider one device pixel thick (1 / the device pixel ratio of its screen, 0.5 without a
// screen) in Theme::hairline, horizontal unless vertical; it takes the length its container
// offers and is centred in its frame. GUI thread.
#include <QWidget>

namespace tovi::app {

class HairlineDivider : public QWidget {
    Q_OBJECT
public:
    explicit HairlineDivider(bool vertical = false, QWidget* parent = nullptr);
    double thickness() const { return thicknessOn(this); }
    // One device pixel of the screen `widget` is on (0.5 without a screen).
    static double thicknessOn(const QWidget* widget);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_vertical;
};

} // namespace tovi::app

#pragma once
// A small indeterminate progress indicator: twelve spokes turning, the brightest leading, in one
// Theme colour, `diameter` across (the small control size is 16; callers scale it). Turns only
// while shown; with animations off it holds its first frame. GUI thread.
#include "core/design/Theme.hpp"

#include <QTimer>
#include <QWidget>

namespace tovi::app {

class SmallSpinner : public QWidget {
    Q_OBJECT
public:
    SmallSpinner(double diameter, const ThemeColor& color, QWidget* parent = nullptr);
    void setColor(const ThemeColor& color);
    int frame() const { return m_frame; }
    bool isTurning() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_diameter;
    ThemeColor m_color;
    int m_frame = 0;
    QTimer m_timer;
};

} // namespace tovi::app

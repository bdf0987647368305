#pragma once
// A circle `size` across filled with a Theme colour (the health colour, a banner's accent).
// GUI thread.
#include "core/design/Theme.hpp"

#include <QWidget>

namespace tovi::app {

class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(const ThemeColor& color, double size, QWidget* parent = nullptr);
    void setColor(const ThemeColor& color);
    const ThemeColor& color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // What the dot is drawn at; the breathing dot varies it.
    virtual double dotOpacity() const { return 1.0; }

private:
    ThemeColor m_color;
    double m_size;
};

} // namespace tovi::app

#pragma once
// A plain surface for the pairing and phones windows: a rounded rectangle (radius 0: the whole
// rectangle, radius < 0: a capsule or circle) filled with one Theme colour, optionally outlined
// 1 px in another. Children lay out on it as on any widget. GUI thread.
#include "core/design/Theme.hpp"

#include <QWidget>

#include <optional>

namespace tovi::app {

class RoundedFill : public QWidget {
    Q_OBJECT
public:
    RoundedFill(const ThemeColor& fill, double radius, QWidget* parent = nullptr);
    void setStroke(std::optional<ThemeColor> stroke);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_fill;
    std::optional<ThemeColor> m_stroke;
    double m_radius;
};

} // namespace tovi::app

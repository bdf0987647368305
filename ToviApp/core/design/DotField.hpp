#pragma once
// The dots of the decorative dot grid, as a pure function of its size and colour scheme: grid
// points every 24 from (12, 12) while strictly inside the area, each inside a disc of radius 240
// around the centre getting a dot whose opacity falls linearly from the base (0.03 light, 0.04
// dark) at the centre to nothing at the rim. Also the hairline thickness: one device pixel.
#include "core/design/Theme.hpp"

#include <QPointF>

#include <optional>
#include <vector>

namespace tovi::app {

struct Dot {
    QPointF centre;
    double opacity = 0; // of Theme::textPrimary
};

std::vector<Dot> dotFieldDots(double width, double height, ColorScheme scheme);

inline constexpr double kDotDiameter = 1.5;

// 1 / the device pixel ratio of the screen a divider is on; 0.5 without a screen.
double hairlineThickness(std::optional<double> screenDevicePixelRatio);

} // namespace tovi::app

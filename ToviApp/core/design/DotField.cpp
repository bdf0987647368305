/*
 * Lays out the decorative dots and their opacities for an area, and gives the hairline width from
 * a device pixel ratio.
 */
#include "core/design/DotField.hpp"

#include <cmath>

namespace tovi::app {
namespace {

constexpr double kStep = 24;
constexpr double kFirst = 12;
constexpr double kRadius = 240;

} // namespace

std::vector<Dot> dotFieldDots(double width, double height, ColorScheme scheme)
{
    const double base = scheme == ColorScheme::dark ? 0.04 : 0.03;
    const QPointF centre(width / 2, height / 2);
    std::vector<Dot> dots;
    for (double y = kFirst; y < height; y += kStep) {
        for (double x = kFirst; x < width; x += kStep) {
            const double d = std::hypot(x - centre.x(), y - centre.y());
            // Strict less-than leaves out the rim. Example, dark, 120 from the centre: 0.04 × (1 −
            // 120/240) = 0.02.
            if (d < kRadius)
                dots.push_back({QPointF(x, y), base * (1 - d / kRadius)});
        }
    }
    return dots;
}

double hairlineThickness(std::optional<double> screenDevicePixelRatio)
{
    if (!screenDevicePixelRatio || *screenDevicePixelRatio <= 0)
        return 0.5;
    // A ratio of 2 gives 0.5, one device pixel.
    return 1.0 / *screenDevicePixelRatio;
}

} // namespace tovi::app

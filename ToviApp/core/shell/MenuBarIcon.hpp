#pragma once
// The tray icon: the brand mark and, 4 px to its right, a 6 px dot in the colour of the overall
// health (sage green, amber while starting or amber, rose when red). A tray cannot say whether its
// panel is dark or light, so the mark is drawn white with a thin dark edge, readable on both.
// Drawn in device-independent pixels at any scale (1x, 2x). Pure functions; any thread.
#include "core/reachability/HealthMonitor.hpp"

#include <QColor>
#include <QIcon>
#include <QImage>

namespace tovi::app {

class MenuBarIcon {
public:
    using Health = HealthMonitor::OverallStatus::Kind;

    static constexpr int kMarkHeight = 15; // the mark's height
    static constexpr int kSpacing = 4;     // between mark and dot
    static constexpr int kDotSize = 6;     // the dot's diameter
    static constexpr int kHeight = 22;     // the icon's height: a usual panel's icon size

    static QColor dotColor(Health health);
    // `mark`: a template image (opaque where the mark is, transparent elsewhere; its colour is
    // ignored). Returns an image of scale x the logical size, with that device pixel ratio.
    static QImage render(const QImage& mark, Health health, qreal scale);
    // The 1x and 2x renderings together.
    static QIcon icon(const QImage& mark, Health health);
    // The logical width for `mark` scaled to kMarkHeight.
    static int logicalWidth(const QImage& mark);
};

} // namespace tovi::app

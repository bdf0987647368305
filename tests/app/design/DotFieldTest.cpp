/*
 * Checks the dot field and the hairline helpers. A side of 12 or less yields no dots. Every dot
 * lies strictly inside a 240 radius around the centre. Opacity falls from the scheme's base value
 * with distance from the centre.
 */
#include "core/design/DotField.hpp"

#include <gtest/gtest.h>

#include <cmath>

using tovi::app::ColorScheme;
using tovi::app::dotFieldDots;
using tovi::app::hairlineThickness;

TEST(DotField, TwelveOrLessDrawsNothing)
{
    EXPECT_TRUE(dotFieldDots(12, 12, ColorScheme::light).empty());
    EXPECT_TRUE(dotFieldDots(12, 500, ColorScheme::light).empty());
    EXPECT_TRUE(dotFieldDots(500, 12, ColorScheme::dark).empty());
    // 13 by 13 is just past the limit and yields exactly one dot.
    EXPECT_EQ(dotFieldDots(13, 13, ColorScheme::light).size(), 1u);
}

TEST(DotField, NoDotAtOrBeyondTheRim)
{
    // Centre (252, 12): the grid point (12, 12) lies exactly 240 away and gets no dot.
    const auto dots = dotFieldDots(504, 24, ColorScheme::light);
    for (const auto& dot : dots) {
        EXPECT_LT(std::hypot(dot.centre.x() - 252, dot.centre.y() - 12), 240.0);
        EXPECT_NE(dot.centre.x(), 12.0);
        EXPECT_GT(dot.opacity, 0.0);
    }
    EXPECT_FALSE(dots.empty());
}

TEST(DotField, DotNearestTheCentreHasNearlyTheBaseOpacity)
{
    struct Case {
        ColorScheme scheme;
        double base;
    };
    for (const Case c : {Case{ColorScheme::light, 0.03}, Case{ColorScheme::dark, 0.04}}) {
        SCOPED_TRACE(c.base);
        // 600 x 400: centre (300, 200); the nearest grid point is (300, 204), 4 away.
        double best = 0;
        for (const auto& dot : dotFieldDots(600, 400, c.scheme))
            best = std::max(best, dot.opacity);
        // Worked: light gives 0.03 * (1 - 4 / 240) = 0.0295, dark 0.04 * (1 - 4 / 240) ≈ 0.03933.
        EXPECT_NEAR(best, c.base * (1 - 4.0 / 240), 1e-12);
        EXPECT_LE(best, c.base);
    }
}

TEST(DotField, HairlineIsOneDevicePixel)
{
    EXPECT_DOUBLE_EQ(hairlineThickness(1.0), 1.0);
    EXPECT_DOUBLE_EQ(hairlineThickness(2.0), 0.5);
    // Both a missing ratio and a zero ratio give the same 0.5 as ratio 2.
    EXPECT_DOUBLE_EQ(hairlineThickness(std::nullopt), 0.5);
    EXPECT_DOUBLE_EQ(hairlineThickness(0.0), 0.5);
}

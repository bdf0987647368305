#pragma once
// The fixture of the component tests: DejaVu fonts pinned, the process appearance light, the
// animations off (a test that needs them turns them on and the fixture turns them off again),
// and helpers to host a widget on a solid canvas, hover it and read its pixels.
#include "core/design/Theme.hpp"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace tovi::app::testing {

class DesignTest : public ::testing::Test {
public:
    // Sends an enter (on) or leave event, as the pointer would.
    static void hover(QWidget* widget, bool on);

protected:
    void SetUp() override;
    void TearDown() override;

    // A window with the canvas colour of `appearance` holding `child` at (10, 10) at its size
    // hint (or `size` when given), shown.
    QWidget* host(QWidget* child, QSize size = QSize(), const QString& appearance = QStringLiteral("light"));
    // The widget's own pixels as drawn inside its host (at device pixel ratio 1).
    static QImage pixels(QWidget* widget);
    // A window as drawn after pending events (an appearance change repaints through them).
    static QImage rendered(QWidget& window);
    // `top` drawn over `bottom`.
    static QColor over(const QColor& top, const QColor& bottom);
    // Channels within `tolerance` of each other.
    static ::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 2);

    std::vector<std::unique_ptr<QWidget>> m_hosts;
};

} // namespace tovi::app::testing

#include "core/design/ToviBrand.hpp"

#include "support/app/Screenshot.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QTest>

namespace tovi::app {
namespace {

// The "display" areas run on a real X server: a shown window is mapped and can be grabbed.
TEST(DisplayHarness, RunsOnAnXServer)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server (run through scripts/test.sh, which uses xvfb-run)";
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QLabel label;
    label.setPixmap(QPixmap::fromImage(ToviBrand::markTemplate().image));
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    const QString saved = testing::saveScreenshot(label, QStringLiteral("display"), QStringLiteral("mark-on-x"));
    EXPECT_FALSE(saved.isEmpty());
}

} // namespace
} // namespace tovi::app

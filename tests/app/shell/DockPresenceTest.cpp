/*
 * Checks that DockPresence calls its activation-policy port only when the wanted state changes.
 * The fixture's constructor already calls start once, so a second start logs nothing more. Forcing
 * visibility switches to regular and turning it off switches back to accessory, while assigning
 * the same value again logs no call.
 */
#include "core/shell/DockPresence.hpp"

#include "app/shell/ShellFixture.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace testing;

class DockPresenceTest : public ::testing::Test {
protected:
    DockPresenceTest() { m_dock.start(); }

    CallLog m_log;
    FakeActivationPolicy m_port{m_log};
    DockPresence m_dock{m_port};
};

TEST_F(DockPresenceTest, StartsAsAccessoryOnce)
{
    m_dock.start();
    EXPECT_EQ(m_log.calls(), QStringList{QStringLiteral("policy.accessory")});
}

TEST_F(DockPresenceTest, ForceVisibleKeepsTheIconUntilTurnedOffAndEqualAssignmentsDoNothing)
{
    // This clears the accessory call that the constructor's start logged, so the checks below see
    // only the visibility changes.
    m_log.clear();
    m_dock.setForceVisible(true);
    EXPECT_TRUE(m_dock.forceVisible());
    EXPECT_EQ(m_log.calls(), QStringList{QStringLiteral("policy.regular")});
    m_dock.setForceVisible(true);
    EXPECT_EQ(m_log.calls().size(), 1);

    m_dock.setForceVisible(false);
    EXPECT_FALSE(m_dock.forceVisible());
    EXPECT_EQ(m_log.calls(), (QStringList{QStringLiteral("policy.regular"), QStringLiteral("policy.accessory")}));
    m_dock.setForceVisible(false);
    EXPECT_EQ(m_log.calls().size(), 2);
}

} // namespace
} // namespace tovi::app

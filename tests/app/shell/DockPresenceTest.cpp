#include "core/shell/DockPresence.hpp"

#include "app/shell/ShellFixture.hpp"
#include "support/app/FakeClock.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class DockPresenceTest : public ::testing::Test {
protected:
    DockPresenceTest() { m_dock.start(); }

    // The icon stays through 399 ms and goes at 400 ms.
    void expectAccessoryAfterTheDelay()
    {
        m_clock.advance(399ms);
        EXPECT_EQ(m_port.policy(), ActivationPolicy::regular);
        m_clock.advance(1ms);
        EXPECT_EQ(m_port.policy(), ActivationPolicy::accessory);
    }

    CallLog m_log;
    FakeClock m_clock;
    FakeActivationPolicy m_port{m_log};
    bool m_windowUp = false;
    DockPresence m_dock{m_port, m_clock, [this] { return m_windowUp; }};
};

TEST_F(DockPresenceTest, StartsAsAccessoryOnce)
{
    m_dock.start();
    EXPECT_EQ(m_log.calls(), QStringList{QStringLiteral("policy.accessory")});
}

TEST_F(DockPresenceTest, WindowBringsTheIconAndActivatesThenLeaves400msAfterItCloses)
{
    m_log.clear();
    m_windowUp = true;
    m_dock.recompute();
    EXPECT_EQ(m_log.calls(), (QStringList{QStringLiteral("policy.regular"), QStringLiteral("activate")}));
    m_dock.recompute(); // already regular: nothing more
    EXPECT_EQ(m_log.calls().size(), 2);

    m_windowUp = false;
    m_dock.recompute();
    expectAccessoryAfterTheDelay();
}

TEST_F(DockPresenceTest, AnotherWindowWithin400msKeepsTheIcon)
{
    m_windowUp = true;
    m_dock.recompute();
    m_log.clear();
    m_windowUp = false;
    m_dock.recompute();
    m_clock.advance(200ms);
    m_windowUp = true;
    m_dock.recompute();
    m_clock.advance(1000ms);
    EXPECT_EQ(m_port.policy(), ActivationPolicy::regular);
    EXPECT_TRUE(m_log.calls().isEmpty());
    EXPECT_EQ(m_clock.pendingTimers(), 0);
}

TEST_F(DockPresenceTest, ForceVisibleKeepsTheIconWithoutActivatingAndEqualAssignmentsDoNothing)
{
    m_log.clear();
    m_dock.setForceVisible(true);
    EXPECT_EQ(m_log.calls(), QStringList{QStringLiteral("policy.regular")});
    m_dock.setForceVisible(true);
    EXPECT_EQ(m_log.calls().size(), 1);
    m_dock.recompute(); // no window, but forced: stays
    m_clock.advance(1000ms);
    EXPECT_EQ(m_port.policy(), ActivationPolicy::regular);

    m_dock.setForceVisible(false);
    expectAccessoryAfterTheDelay();
}

TEST_F(DockPresenceTest, ForcingCancelsAPendingSwitchBack)
{
    m_windowUp = true;
    m_dock.recompute();
    m_windowUp = false;
    m_dock.recompute();
    m_dock.setForceVisible(true);
    EXPECT_EQ(m_clock.pendingTimers(), 0);
    m_clock.advance(1000ms);
    EXPECT_EQ(m_port.policy(), ActivationPolicy::regular);
}

TEST(DockPresenceWindows, OnlyVisibleTitledFocusableOrdinaryWindowsQualify)
{
    struct Case {
        const char* name;
        Qt::WindowType type;
        QString title;
        bool noFocus;
        bool shown;
        bool qualifies;
    };
    const Case kCases[] = {
        {"titled window", Qt::Window, QStringLiteral("Tovi"), false, true, true},
        {"dialog", Qt::Dialog, QStringLiteral("Tovi Settings"), false, true, true},
        {"untitled", Qt::Window, QString(), false, true, false},
        {"hidden", Qt::Window, QStringLiteral("Tovi"), false, false, false},
        {"popup", Qt::Popup, QStringLiteral("menu"), false, true, false},
        {"tool", Qt::Tool, QStringLiteral("palette"), false, true, false},
        {"no focus", Qt::Window, QStringLiteral("Tovi"), true, true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QWindow window;
        window.setFlags(c.type | (c.noFocus ? Qt::WindowDoesNotAcceptFocus : Qt::WindowFlags()));
        window.setTitle(c.title);
        window.resize(100, 100);
        if (c.shown)
            window.show();
        EXPECT_EQ(DockPresence::qualifies(window), c.qualifies);
    }
}

TEST(DockPresenceWindows, WindowEventsDriveThePolicy)
{
    CallLog log;
    FakeClock clock;
    FakeActivationPolicy port(log);
    DockPresence dock(port, clock);
    dock.start();
    {
        QWindow window;
        window.setTitle(QStringLiteral("Tovi"));
        window.resize(200, 100);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(port.policy(), ActivationPolicy::regular);
        window.close();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    clock.advance(400ms);
    EXPECT_EQ(port.policy(), ActivationPolicy::accessory);
}

} // namespace
} // namespace tovi::app

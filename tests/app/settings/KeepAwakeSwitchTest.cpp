// The General tab's keep-awake switch against the session's suspend inhibitor: a fake GNOME
// session manager on a private bus sees one Inhibit per "on" and the matching Uninhibit per "off".
#include "app/settings/SettingsFixture.hpp"

#include "linux/SessionPowerInhibitor.hpp"
#include "support/app/FakeDBusService.hpp"
#include "support/app/WaitUntil.hpp"
#include "widgets/settings/SettingsScene.hpp"
#include "widgets/settings/SettingsSwitch.hpp"

#include <QDBusConnection>
#include <QTest>
#include <QThread>

namespace tovi::app {
namespace {

class KeepAwakeSwitchTest : public testing::SettingsFixture {
protected:
    // Without a private bus daemon there is nothing for the fake session manager to register on,
    // so the test is skipped.
    void SetUp() override
    {
        if (!m_bus.isValid())
            GTEST_SKIP() << "no private bus daemon";
    }
    void TearDown() override
    {
        // Stops and joins the thread hosting the fake service before the fixture's members are
        // torn down.
        m_serviceThread.quit();
        m_serviceThread.wait();
    }

    testing::PrivateDBus m_bus;
    QThread m_serviceThread;
};

TEST_F(KeepAwakeSwitchTest, EachOnTakesOneInhibitorAndEachOffReleasesIt)
{
    QDBusConnection client = m_bus.connect();
    auto gnome = std::make_unique<testing::FakeDBusService>(m_bus.connect(), QStringLiteral("/org/gnome/SessionManager"),
                                                            QStringLiteral("org.gnome.SessionManager"));
    ASSERT_TRUE(gnome->registerService(QStringLiteral("org.gnome.SessionManager")));
    // Inhibit answers with cookie 41, which Uninhibit must later send back.
    gnome->setReply(QStringLiteral("Inhibit"), {QVariant::fromValue(uint(41))});
    m_serviceThread.start();
    // The fake service answers on its own thread while the GUI thread clicks and waits.
    gnome->moveToThread(&m_serviceThread);

    SessionPowerInhibitor power(client, client);
    SleepGuard guard(power, defaults);
    SettingsScene scene({config, supervisor, *tunnel, status, launchAtLogin, guard, *updater, desktop, notesFolder()});
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    auto* toggle = scene.findChild<SettingsSwitch*>(QStringLiteral("keepAwakeSwitch"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn()); // nothing stored means on

    const auto click = [toggle] { QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center()); };
    // The first click turns the switch off before any inhibitor is held, so no Uninhibit is sent.
    click(); // off: nothing held yet, nothing to release
    EXPECT_FALSE(toggle->isOn());
    EXPECT_FALSE(guard.isEnabledSetting());
    click(); // on
    ASSERT_TRUE(testing::waitUntil([&] { return guard.held(); }));
    click(); // off
    EXPECT_FALSE(guard.held());
    click(); // on
    ASSERT_TRUE(testing::waitUntil([&] { return guard.held(); }));
    EXPECT_TRUE(guard.isEnabledSetting());
    // The three calls are two Inhibits and one Uninhibit; the first off sends nothing.
    ASSERT_TRUE(gnome->waitForCalls(3));
    EXPECT_EQ(gnome->calls(QStringLiteral("Inhibit")).size(), 2);
    const auto released = gnome->calls(QStringLiteral("Uninhibit"));
    ASSERT_EQ(released.size(), 1);
    // The release passes back the cookie that Inhibit returned.
    EXPECT_EQ(released[0].arguments, (QVariantList{QVariant::fromValue(uint(41))}));
}

} // namespace
} // namespace tovi::app

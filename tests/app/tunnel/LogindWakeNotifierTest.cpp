#include "linux/LogindWakeNotifier.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

void sendPrepareForSleep(QDBusConnection& bus, bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep");
    signal << sleeping;
    bus.send(signal);
}

TEST(LogindWakeNotifier, OnlyLogindsEndOfSleepIsAWake)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (the test script runs every test under dbus-run-session)";
    // A private bus stands for the system bus; a second connection plays logind.
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-login1");
    QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stranger");
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));

    LogindWakeNotifier notifier(QDBusConnection::sessionBus());
    ASSERT_TRUE(notifier.isWatching());
    QSignalSpy woke(&notifier, &WakeNotifier::woke);

    sendPrepareForSleep(stranger, false); // not from logind
    sendPrepareForSleep(logind, true);
    // A round trip on each sender: the bus has routed both signals before the one that counts.
    stranger.interface()->isServiceRegistered("org.freedesktop.login1");
    logind.interface()->isServiceRegistered("org.freedesktop.login1");
    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(woke.wait(10'000));
    EXPECT_EQ(woke.count(), 1);

    logind.unregisterService("org.freedesktop.login1");
    QDBusConnection::disconnectFromBus("fake-login1");
    QDBusConnection::disconnectFromBus("stranger");
}

} // namespace
} // namespace tovi::app

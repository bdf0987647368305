#include "linux/LogindWakeNotifier.hpp"

#include "support/app/FakeDBusService.hpp"

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using testing::FakeDBusService;
using testing::PrivateDBus;

const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

TEST(LogindWakeNotifier, OnlyLogindsEndOfSleepIsAWake)
{
    PrivateDBus bus; // stands for the system bus
    ASSERT_TRUE(bus.isValid());
    FakeDBusService logind(bus.connect(), kPath, kInterface);
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    QDBusConnection strangerBus = bus.connect();
    FakeDBusService stranger(strangerBus, kPath, kInterface);

    LogindWakeNotifier notifier(bus.connect());
    ASSERT_TRUE(notifier.isWatching());
    QSignalSpy woke(&notifier, &WakeNotifier::woke);

    ASSERT_TRUE(stranger.emitSignal("PrepareForSleep", {false})); // not from logind
    strangerBus.interface()->isServiceRegistered("org.freedesktop.login1"); // a round trip: the signal is routed
    ASSERT_TRUE(logind.emitSignal("PrepareForSleep", {true}));    // going to sleep
    ASSERT_TRUE(logind.emitSignal("PrepareForSleep", {false}));
    ASSERT_TRUE(woke.wait(10'000));
    // The stranger's signal reached our connection before logind's, so it would have counted by now.
    EXPECT_EQ(woke.count(), 1);
}

} // namespace
} // namespace tovi::app

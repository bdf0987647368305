/*
 * Checks the logind wake notifier on a private D-Bus that plays the system bus, where fake
 * services publish PrepareForSleep on logind's object path and interface. The first test expects
 * woke only for PrepareForSleep(false) sent by the connection that owns org.freedesktop.login1. A
 * signal from an unnamed connection does not count, and neither does a going-to-sleep signal. The
 * second test hands the notifier to a TunnelManager with a fake clock and launcher, and expects a
 * wake to relaunch a tunnel that failed but leave a stopped one alone.
 */
#include "linux/LogindWakeNotifier.hpp"

#include "core/reachability/TunnelManager.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDBusService.hpp"
#include "support/app/FakeProcessLauncher.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/ScriptedStatusProbe.hpp"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using testing::FakeClock;
using testing::FakeDBusService;
using testing::FakeProcessLauncher;
using testing::LogRecorder;
using testing::ScriptedStatusProbe;
using testing::PrivateDBus;

// Both the logind service and the stranger export on this same path and interface, so the sender
// is the only thing that separates their signals.
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

TEST(LogindWakeNotifier, OnlyLogindsEndOfSleepIsAWake)
{
    PrivateDBus bus; // stands for the system bus
    ASSERT_TRUE(bus.isValid());
    FakeDBusService logind(bus.connect(), kPath, kInterface);
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    // A separate connection with no well-known name; its signal matches logind's in all but the
    // sender.
    QDBusConnection strangerBus = bus.connect();
    FakeDBusService stranger(strangerBus, kPath, kInterface);

    // The notifier gets its own connection, so signals from both the other connections reach it
    // through the bus.
    LogindWakeNotifier notifier(bus.connect());
    ASSERT_TRUE(notifier.isWatching());
    QSignalSpy woke(&notifier, &WakeNotifier::woke);

    ASSERT_TRUE(stranger.emitSignal("PrepareForSleep", {false}));           // not from logind
    strangerBus.interface()->isServiceRegistered("org.freedesktop.login1"); // a round trip: the signal is routed
    // PrepareForSleep(true) announces sleep and must not emit woke; only the false that follows
    // should.
    ASSERT_TRUE(logind.emitSignal("PrepareForSleep", {true}));              // going to sleep
    ASSERT_TRUE(logind.emitSignal("PrepareForSleep", {false}));
    ASSERT_TRUE(woke.wait(10'000));
    // The stranger's signal reached our connection before logind's, so it would have counted by now.
    EXPECT_EQ(woke.count(), 1);
}

TEST(LogindWakeNotifier, AWakeRestartsAFailedTunnelButNotAStoppedOne)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeDBusService logind(bus.connect(), kPath, kInterface);
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    LogindWakeNotifier notifier(bus.connect());
    QSignalSpy woke(&notifier, &WakeNotifier::woke);

    QTemporaryDir folder;
    const QString program = folder.filePath("cloudflared");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    FakeClock clock;
    FakeProcessLauncher launcher;
    ScriptedStatusProbe probe;
    LogRecorder log;
    // The notifier is passed to the manager as its wake source; the options give a domain string
    // and a single candidate program.
    TunnelManager manager(clock, launcher, probe, &notifier, log.sink(), {QStringLiteral("trycloudflare.com"), {program}});

    manager.start(9876, [](const QString&) {});
    // Exit status 1 fails the tunnel. The fake clock is never advanced, so a second launch can
    // only come from the wake and not from a timed respawn.
    launcher.exit(1); // failed, waiting for its respawn
    ASSERT_TRUE(logind.emitSignal("PrepareForSleep", {true}));
    ASSERT_TRUE(logind.emitSignal("PrepareForSleep", {false}));
    ASSERT_TRUE(woke.wait(10'000));
    // Two launches: the first start plus the relaunch caused by the wake.
    EXPECT_EQ(launcher.launchCount(), 2u); // restarted at once
    EXPECT_EQ(manager.state(), TunnelState::starting());

    manager.stop();
    // The fake child exits in answer to the stop, so the manager settles in stopped before the
    // next wake.
    launcher.exit(143);
    // Only the end-of-sleep signal is sent this time; a false with no true before it still counts
    // as a wake.
    ASSERT_TRUE(logind.emitSignal("PrepareForSleep", {false}));
    ASSERT_TRUE(woke.wait(10'000));
    // The count stays at 2: a wake after stop() must not relaunch.
    EXPECT_EQ(launcher.launchCount(), 2u);
    EXPECT_EQ(manager.state(), TunnelState::stopped());
}

} // namespace
} // namespace tovi::app

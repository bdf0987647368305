/*
 * Tests StatusNotifierHostWatcher on a private D-Bus, where a fake service plays the session's
 * StatusNotifierWatcher and answers property reads from an atomic flag. One test registers the
 * watcher with no host, then raises the flag and emits StatusNotifierHostRegistered, and expects
 * hostAppeared exactly once. The other registers a watcher whose host is already there, and
 * expects hostAppeared from the first query alone, made as a property Get of
 * IsStatusNotifierHostRegistered.
 */
#include "linux/StatusNotifierHostWatcher.hpp"

#include "support/app/FakeDBusService.hpp"

#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QSignalSpy>

#include <atomic>

namespace tovi::app {
namespace {

using testing::FakeDBusService;
using testing::PrivateDBus;

// The session's StatusNotifier watcher, answering IsStatusNotifierHostRegistered with `host` (read on
// the bus thread).
std::unique_ptr<FakeDBusService> makeWatcher(PrivateDBus& bus, const std::atomic<bool>& host)
{
    auto watcher = std::make_unique<FakeDBusService>(bus.connect(), QString::fromLatin1(StatusNotifierHostWatcher::kPath),
                                                     QStringLiteral("org.kde.StatusNotifierWatcher"));
    // Answers every Get with the flag wrapped in a QDBusVariant, whatever property is asked for.
    // host is captured by reference, so the caller's flag must outlive the service.
    watcher->setHandler(QStringLiteral("Get"), [&host](const QDBusMessage& call) {
        return call.createReply(QVariantList{QVariant::fromValue(QDBusVariant(host.load()))});
    });
    return watcher;
}

TEST(StatusNotifierHostWatcher, ATrayHostAppearingAfterStartIsReported)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    StatusNotifierHostWatcher tray(bus.connect(), 0);
    QSignalSpy appeared(&tray, &TrayHostPort::hostAppeared);
    // With no watcher on the bus, the query reports no host.
    EXPECT_FALSE(tray.statusNotifierHostRegistered()); // nobody owns the watcher's name

    // The watcher comes first, its host a moment later.
    std::atomic<bool> host{false};
    auto watcher = makeWatcher(bus, host);
    ASSERT_TRUE(watcher->registerService(QString::fromLatin1(StatusNotifierHostWatcher::kService)));
    ASSERT_TRUE(watcher->waitForCalls(1)); // asked once the name was taken: no host yet
    EXPECT_EQ(appeared.count(), 0);

    // The flag is raised before the signal, so any query made in answer to the signal reads true.
    host = true;
    ASSERT_TRUE(watcher->emitSignal(QStringLiteral("StatusNotifierHostRegistered"), {}));
    ASSERT_TRUE(appeared.wait(5000));
    // Exactly one: the earlier query that found no host must not have counted.
    EXPECT_EQ(appeared.count(), 1);
}

TEST(StatusNotifierHostWatcher, AWatcherThatArrivesWithItsHostIsReportedAtOnce)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    StatusNotifierHostWatcher tray(bus.connect(), 0);
    QSignalSpy appeared(&tray, &TrayHostPort::hostAppeared);
    const std::atomic<bool> host{true};
    auto watcher = makeWatcher(bus, host);
    ASSERT_TRUE(watcher->registerService(QString::fromLatin1(StatusNotifierHostWatcher::kService)));
    ASSERT_TRUE(appeared.wait(5000));
    // The recorded Get arguments show the host being checked as a standard property read:
    // interface name, then property name.
    const auto gets = watcher->calls(QStringLiteral("Get"));
    ASSERT_FALSE(gets.isEmpty());
    EXPECT_EQ(gets.first().arguments, (QVariantList{QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                    QStringLiteral("IsStatusNotifierHostRegistered")}));
}

} // namespace
} // namespace tovi::app

/*
 * Tests the desktop notifier against the session bus. With no service owning
 * org.freedesktop.Notifications, its permission request answers false. With a fake server
 * registered on a second connection, the request answers true after one server-information query.
 * The notification then arrives as a single Notify call carrying the summary, body and hints. The
 * fake records each call and emits a signal, so the test can wait for the asynchronous D-Bus
 * delivery.
 */
#include "linux/FreedesktopNotifier.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// org.freedesktop.Notifications on the test's session bus, recording what it is asked to show.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The fields of one Notify call, in declaration order, which differs from the D-Bus argument
    // order (replaces comes second there).
    struct Call {
        QString app, icon, summary, body;
        uint replaces;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    std::vector<Call> calls;
    int informationRequests = 0;

public Q_SLOTS:
    // Exported through ExportAllSlots, the non-const reference parameters become extra
    // out-arguments of the reply. The counter lets the test check that the notifier asks only
    // once.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        ++informationRequests;
        vendor = "test";
        version = "1";
        specVersion = "1.2";
        return "fake";
    }
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.push_back({app, icon, summary, body, replaces, actions, hints, timeout});
        Q_EMIT notified();
        // The call count is returned as the notification id, so the first id is 1.
        return static_cast<uint>(calls.size());
    }

Q_SIGNALS:
    void notified();
};

bool haveSessionBus() { return QDBusConnection::sessionBus().isConnected(); }

TEST(FreedesktopNotifier, AskingWithoutAServerIsRefused)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus (the test script runs every test under dbus-run-session)";
    // The refusal only means something if nothing owns the notifications name on this bus.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications"));
    FreedesktopNotifier notifier(QDBusConnection::sessionBus());
    QObject context;
    std::optional<bool> granted;
    notifier.requestPermission(&context, [&](bool answer) { granted = answer; });
    QTRY_VERIFY_WITH_TIMEOUT(granted.has_value(), 10'000);
    EXPECT_FALSE(*granted);
}

TEST(FreedesktopNotifier, AServerGrantsAndShowsTheNotification)
{
    if (!haveSessionBus())
        GTEST_SKIP() << "no session bus (the test script runs every test under dbus-run-session)";
    // A separate named connection owns the service, so the notifier's calls over the shared
    // session connection really travel through the bus.
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notifications");
    FakeNotificationServer server;
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));

    FreedesktopNotifier notifier(QDBusConnection::sessionBus());
    QObject context;
    std::optional<bool> granted;
    notifier.requestPermission(&context, [&](bool answer) { granted = answer; });
    QTRY_VERIFY_WITH_TIMEOUT(granted.has_value(), 10'000);
    EXPECT_TRUE(*granted);
    EXPECT_EQ(server.informationRequests, 1);

    QSignalSpy spy(&server, &FakeNotificationServer::notified);
    notifier.notify("Tovi daemon needs attention", "Tovi can't reach the daemon: a &lt;b&gt;. View logs for details.",
                    {{"x-tovi-kind", "tovi.health.red"}, {"x-tovi-id", "tovi.health.1800000000"}});
    ASSERT_TRUE(spy.wait(10'000));
    ASSERT_EQ(server.calls.size(), 1u);
    const auto& call = server.calls[0];
    EXPECT_EQ(call.app, "Tovi");
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.summary, "Tovi daemon needs attention");
    // The body arrives exactly as passed, its entities unchanged.
    EXPECT_EQ(call.body, "Tovi can't reach the daemon: a &lt;b&gt;. View logs for details.");
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_EQ(call.hints.value("x-tovi-kind").toString(), "tovi.health.red");
    EXPECT_EQ(call.hints.value("x-tovi-id").toString(), "tovi.health.1800000000");
    // Timeout -1 leaves the expiry to the server's default, as the notification spec defines.
    EXPECT_EQ(call.timeout, -1);

    // Dropping the name and the named connection keeps later tests in this process from seeing the
    // fake service.
    serverBus.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("fake-notifications");
}

} // namespace
} // namespace tovi::app

#include "FreedesktopNotifierTest.moc"

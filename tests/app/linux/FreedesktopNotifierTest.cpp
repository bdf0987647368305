/*
 * Tests FreedesktopNotifier on a private D-Bus bus. When no service owns the notifications name, a
 * permission request answers false. When a fake service is registered, the request answers true
 * after one GetServerInformation call, and notify() sends one Notify call whose eight arguments
 * are checked one by one. askPermission turns the callback into a value by waiting for it.
 */
#include "linux/FreedesktopNotifier.hpp"

#include "support/Patience.hpp"
#include "support/app/FakeDBusService.hpp"

#include <QDBusArgument>
#include <QTest>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using testing::FakeDBusService;
using testing::PrivateDBus;

// The well-known bus name and object path of the desktop notifications service; the fake registers
// under both.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

std::optional<bool> askPermission(FreedesktopNotifier& notifier)
{
    // The callback is tied to this context object, which exists only while the helper waits.
    QObject context;
    std::optional<bool> granted;
    notifier.requestPermission(&context, [&](bool answer) { granted = answer; });
    (void)QTest::qWaitFor([&] { return granted.has_value(); }, tovi::testing::kPatienceMs);
    return granted;
}

TEST(FreedesktopNotifier, WithoutANotificationServerThePermissionIsRefused)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    FreedesktopNotifier notifier(bus.connect());
    EXPECT_EQ(askPermission(notifier), std::optional(false));
}

TEST(FreedesktopNotifier, AServerGrantsAndGetsTheNotification)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeDBusService server(bus.connect(), kPath, kService);
    // The four strings returned for GetServerInformation; the test relies only on the call
    // happening once.
    server.setReply("GetServerInformation", {"fake", "test", "1", "1.2"});
    // Notify answers with a notification id.
    server.setReply("Notify", {quint32(7)});
    ASSERT_TRUE(server.registerService(kService));

    FreedesktopNotifier notifier(bus.connect());
    EXPECT_EQ(askPermission(notifier), std::optional(true));
    EXPECT_EQ(server.calls("GetServerInformation").size(), 1);

    notifier.notify("Tovi daemon needs attention", "Tovi can't reach the daemon: a &lt;b&gt;. View logs for details.",
                    {{"x-tovi-kind", "tovi.health.red"}, {"x-tovi-id", "tovi.health.1800000000"}});
    // Waits for both calls the service gets: GetServerInformation from the permission request,
    // then Notify.
    ASSERT_TRUE(server.waitForCalls(2, 10'000));
    const QList<FakeDBusService::Call> calls = server.calls("Notify");
    ASSERT_EQ(calls.size(), 1);
    const QVariantList& args = calls[0].arguments;
    ASSERT_EQ(args.size(), 8);
    // In the notifications spec's order: app name, replaced id (0 means a new notification), icon,
    // summary, body, actions, hints and expiry timeout.
    EXPECT_EQ(args[0].toString(), "Tovi");
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[2].toString(), "");
    EXPECT_EQ(args[3].toString(), "Tovi daemon needs attention");
    // The body reaches the server exactly as given, with its escaped markup unchanged.
    EXPECT_EQ(args[4].toString(), "Tovi can't reach the daemon: a &lt;b&gt;. View logs for details.");
    EXPECT_TRUE(args[5].toStringList().isEmpty());
    QVariantMap hints;
    // The hints map may arrive still marshalled or already converted, so both forms are read.
    if (args[6].canConvert<QDBusArgument>())
        args[6].value<QDBusArgument>() >> hints;
    else
        hints = args[6].toMap();
    EXPECT_EQ(hints.value("x-tovi-kind").toString(), "tovi.health.red");
    EXPECT_EQ(hints.value("x-tovi-id").toString(), "tovi.health.1800000000");
    // -1 leaves the expiry to the server.
    EXPECT_EQ(args[7].toInt(), -1);
}

} // namespace
} // namespace tovi::app

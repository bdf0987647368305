// The host name LAN pairing admits in a Host header follows Avahi, also after a collision rename.
#include "linux/AvahiHostName.hpp"
#include "support/Patience.hpp"

#include "support/app/FakeDBusService.hpp"

#include <QTest>
#include <gtest/gtest.h>

namespace tovi::app::testing {
namespace {

TEST(AvahiHostName, FollowsTheNameAvahiHoldsAcrossARename)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeDBusService avahi(bus.connect(), QStringLiteral("/"), QStringLiteral("org.freedesktop.Avahi.Server"));
    avahi.setReply(QStringLiteral("GetHostNameFqdn"), {QStringLiteral("desk.local")});
    ASSERT_TRUE(avahi.registerService(QStringLiteral("org.freedesktop.Avahi")));

    QStringList names;
    AvahiHostName watcher(bus.connect(), [&names](const QString& name) { names << name; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !names.isEmpty(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(names.last(), QStringLiteral("desk.local"));

    // Another host took the name: Avahi renames itself, passing through "collision" to "running".
    avahi.setReply(QStringLiteral("GetHostNameFqdn"), {QStringLiteral("desk-2.local")});
    ASSERT_TRUE(avahi.emitSignal(QStringLiteral("StateChanged"), {QVariant(int(2)), QString()}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return names.last() == QStringLiteral("desk-2.local"); },
                                tovi::testing::kPatienceMs));

    // Avahi stops: no name is admitted any more.
    avahi.unregisterService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return names.last().isEmpty(); }, tovi::testing::kPatienceMs));
}

} // namespace
} // namespace tovi::app::testing

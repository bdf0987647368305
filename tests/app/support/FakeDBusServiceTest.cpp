/*
 * Checks the D-Bus test doubles on private buses. A FakeDBusService answers calls from scripted
 * replies or errors and records each call. It emits signals that a DBusSignalRecorder on another
 * connection receives. A name registered on one PrivateDBus is not seen on another. Each test
 * takes one connection from the bus for the service, registers the name, and uses a separate
 * connection as the client, so calls and signals pass through the bus daemon rather than staying
 * inside one connection.
 */
#include "support/app/FakeDBusService.hpp"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSignalSpy>

namespace tovi::app::testing {
namespace {

// The same string serves as the bus name the service registers and as the interface the calls
// address.
constexpr auto kService = "org.example.Fake";
constexpr auto kPath = "/org/example/Fake";
constexpr auto kInterface = "org.example.Fake";

TEST(FakeDBusService, RecordsCallsAnswersScriptedRepliesAndErrors)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeDBusService service(bus.connect(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(kService)));
    service.setReply(QStringLiteral("Add"), {QVariant::fromValue(42)});
    service.setError(QStringLiteral("Fail"), QStringLiteral("org.example.Error.Nope"), QStringLiteral("no"));

    QDBusConnection client = bus.connect();
    // Sends one method call asynchronously and spins the event loop through QSignalSpy::wait until
    // the watcher finishes, so the service on the same thread gets to answer. It returns the reply
    // or error message; a timeout is flagged by EXPECT rather than ending the test.
    auto call = [&](const char* member, QVariantList args) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                              QString::fromLatin1(kInterface), QString::fromLatin1(member));
        message.setArguments(args);
        QDBusPendingCallWatcher watcher(client.asyncCall(message));
        QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
        EXPECT_TRUE(done.wait(5000));
        return watcher.reply();
    };
    const QDBusMessage added = call("Add", {20, 22});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(added.arguments().value(0).toInt(), 42);
    const QDBusMessage failed = call("Fail", {});
    EXPECT_EQ(failed.errorName(), QStringLiteral("org.example.Error.Nope"));
    // A member with no scripted reply or error still gets a plain reply message, and it is
    // recorded like the others.
    EXPECT_EQ(call("Unscripted", {}).type(), QDBusMessage::ReplyMessage);

    // All three calls count, the failed and unscripted ones included; calls(name) keeps only that
    // member's calls, with the arguments as sent.
    ASSERT_EQ(service.calls().size(), 3);
    EXPECT_EQ(service.calls(QStringLiteral("Add")).value(0).arguments, (QVariantList{20, 22}));
}

TEST(FakeDBusService, EmitsSignalsThatClientsReceive)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isValid());
    FakeDBusService service(bus.connect(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(kService)));

    DBusSignalRecorder recorder(bus.connect(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                QStringLiteral("Changed"));
    ASSERT_TRUE(recorder.isConnected());
    ASSERT_TRUE(service.emitSignal(QStringLiteral("Changed"), {QStringLiteral("hello")}));
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.received().value(0).arguments(), QVariantList{QStringLiteral("hello")});
}

TEST(PrivateDBus, NamesOnOneBusAreInvisibleOnAnother)
{
    PrivateDBus first;
    PrivateDBus second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    FakeDBusService service(first.connect(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(kService)));
    // Each query goes to the bus daemon of its own connection, so the second private bus has never
    // heard of the name.
    EXPECT_TRUE(first.connect().interface()->isServiceRegistered(QString::fromLatin1(kService)).value());
    EXPECT_FALSE(second.connect().interface()->isServiceRegistered(QString::fromLatin1(kService)).value());
}

} // namespace
} // namespace tovi::app::testing

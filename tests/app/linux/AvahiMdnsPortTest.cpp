/*
 * Tests the Avahi mDNS port in two layers. An outer test reruns this same binary through a fixture
 * script, filtered to the AvahiInNamespace tests. Those inner tests run only when
 * TOVI_AVAHI_NAMESPACE is set and skip otherwise. Inside, they announce through the port or the
 * Bonjour advertiser and check the result with avahi-browse, across a restart of the daemon and a
 * name collision.
 */
#include "linux/AvahiMdnsPort.hpp"

#include "core/reachability/BonjourAdvertiser.hpp"
#include "support/Patience.hpp"
#include "support/app/LogRecorder.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <avahi-common/error.h>

namespace tovi::app {
namespace {

using testing::LogRecorder;

bool insideNamespace() { return qEnvironmentVariableIsSet("TOVI_AVAHI_NAMESPACE"); }

// The parsable, resolved lines avahi-browse prints for _tovi._tcp ("=;lo;IPv4;name;type;domain;host;address;port;txt").
QStringList browse()
{
    QProcess process;
    // -r resolves each service, -p prints parsable semicolon-separated lines, and -t exits once
    // the known entries are listed.
    process.start("avahi-browse", {"-rpt", "_tovi._tcp"});
    process.waitForFinished(tovi::testing::kPatienceMs);
    QStringList resolved;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        // Only resolved entries begin with '='; '+' and '-' lines report a service appearing or
        // going without its address, port and TXT.
        if (line.startsWith("=;"))
            resolved << line;
    }
    return resolved;
}

bool browseShows(const QString& needle, bool present = true)
{
    // Polls with a fresh browse each time until the needle's presence matches present, so one
    // helper waits both for an entry to appear and for it to vanish.
    return QTest::qWaitFor([&] { return browse().join('\n').contains(needle) == present; }, tovi::testing::kPatienceMs);
}

bool startAvahiDaemon()
{
    // -D forks the daemon into the background so execute returns; the other flags skip chroot,
    // privilege dropping and resource limits.
    return QProcess::execute("avahi-daemon", {"-D", "--no-chroot", "--no-drop-root", "--no-rlimits"}) == 0;
}

TEST(AvahiMdnsPort, AMissingDaemonIsNamedByItsProgram)
{
    EXPECT_EQ(AvahiMdnsPort::errorText(AVAHI_ERR_NO_DAEMON), QStringLiteral("avahi-daemon is not running"));
    EXPECT_EQ(AvahiMdnsPort::errorText(AVAHI_ERR_COLLISION), QString::fromUtf8(avahi_strerror(AVAHI_ERR_COLLISION)));
}

// Runs the tests below inside their own namespaces beside a private avahi-daemon.
TEST(AvahiMdnsPort, AnnouncesThroughARealAvahiDaemon)
{
    if (insideNamespace())
        GTEST_SKIP() << "the inner run";
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(TOVI_TEST_FIXTURES "/avahi/in-namespace.sh"),
              {QCoreApplication::applicationFilePath(), "--gtest_filter=AvahiInNamespace.*"});
    ASSERT_TRUE(run.waitForFinished(120'000));
    const QString output = QString::fromUtf8(run.readAll());
    // The script exits 77 to mean skip, with its reason in the output; when CI is "true" the skip
    // becomes a failure instead.
    if (run.exitCode() == 77) {
        if (qEnvironmentVariable("CI") == "true")
            FAIL() << "the real Avahi test cannot run in CI: " << output.toStdString();
        GTEST_SKIP() << output.trimmed().toStdString();
    }
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
}

TEST(AvahiInNamespace, AdvertiserIsBrowsableFollowsTheURLAndComesBackWithTheDaemon)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs inside the namespaces of AvahiMdnsPort.AnnouncesThroughARealAvahiDaemon";
    AvahiMdnsPort mdns;
    LogRecorder log;
    BonjourAdvertiser advertiser(mdns, log.sink());
    auto ready = [&] {
        return QTest::qWaitFor([&] { return advertiser.listenerState() == MdnsState::ready; }, tovi::testing::kPatienceMs);
    };

    advertiser.start(9876, "https://first.trycloudflare.com", "Tovi Test", "1.2.3");
    ASSERT_TRUE(ready()) << log.messages().join('\n').toStdString();
    ASSERT_TRUE(browseShows("Tovi\\032Test;_tovi._tcp;local"));
    const QString line = browse().value(0);
    // Every TXT key must appear; pk is only checked to be present with an empty value.
    for (const char* txt :
         {"\"url=https://first.trycloudflare.com\"", "\"host=Tovi Test\"", "\"version=1.2.3\"", "\"pk=\"", "\"port=9876\""})
        EXPECT_TRUE(line.contains(txt)) << txt << " in " << line.toStdString();
    // The SRV port field is checked against announcedPort() rather than the 9876 handed to start.
    EXPECT_TRUE(line.contains(QStringLiteral(";%1;").arg(advertiser.announcedPort()))) << line.toStdString();

    // Starting again with a new URL replaces the record: the new URL shows up and the old one
    // disappears.
    advertiser.start(9876, "https://second.trycloudflare.com", "Tovi Test", "1.2.3");
    ASSERT_TRUE(ready());
    EXPECT_TRUE(browseShows("url=https://second.trycloudflare.com"));
    EXPECT_TRUE(browseShows("url=https://first.trycloudflare.com", false));

    // The daemon goes away and comes back: the announcement waits, then returns by itself.
    ASSERT_EQ(QProcess::execute("avahi-daemon", {"-k"}), 0);
    // Killing the daemon with -k must leave the listener waiting, not failed; a restarted daemon
    // brings it back to ready with the latest URL.
    EXPECT_TRUE(QTest::qWaitFor([&] { return advertiser.listenerState() == MdnsState::waiting; },
                                tovi::testing::kPatienceMs));
    ASSERT_TRUE(startAvahiDaemon());
    EXPECT_TRUE(ready());
    EXPECT_TRUE(browseShows("url=https://second.trycloudflare.com"));

    advertiser.stop();
    EXPECT_TRUE(browseShows("_tovi._tcp", false));
}

TEST(AvahiInNamespace, ANameCollisionTakesAvahisAlternative)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs inside the namespaces of AvahiMdnsPort.AnnouncesThroughARealAvahiDaemon";
    AvahiMdnsPort mdns;
    MdnsService service{"Twin", "_tovi._tcp", "local", 4000, {"host=Twin"}};
    std::optional<MdnsState> first, second;
    auto a = mdns.announce(service, [&](MdnsState state, const QString&) { first = state; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first == MdnsState::ready; }, tovi::testing::kPatienceMs));
    // Same name, type and domain with only the port changed, so the second announcement collides
    // on the name and must still reach ready under Avahi's alternative.
    service.port = 4001;
    auto b = mdns.announce(service, [&](MdnsState state, const QString&) { second = state; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second == MdnsState::ready; }, tovi::testing::kPatienceMs));
    EXPECT_TRUE(browseShows("Twin;_tovi._tcp"));
    EXPECT_TRUE(browseShows("Twin\\032\\0352;_tovi._tcp")) << browse().join("\n").toStdString(); // "Twin #2"
    EXPECT_TRUE(browse().join('\n').contains("\"host=Twin\""));
}

} // namespace
} // namespace tovi::app

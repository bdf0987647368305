/*
 * Checks the Bonjour advertiser against a fake mDNS port and a log recorder. The static name
 * sanitizer is tested on its own: trimming, removal of invisible characters, a fallback name when
 * nothing is left, and a 63-byte UTF-8 cap that never splits a character or a letter from its
 * combining marks. The fixture's advertiser publishes each start through the fake, whose recorded
 * registrations and state reports drive the rest: when a repeated start replaces the registration,
 * how waiting and failure are logged, why reports from replaced listeners are ignored, and the
 * separate listener whose port is announced.
 */
#include "core/reachability/BonjourAdvertiser.hpp"

#include "support/app/FakeMdnsPort.hpp"
#include "support/app/LogRecorder.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using testing::FakeMdnsPort;
using testing::LogRecorder;

// Runs events already queued, such as the cancellation a withdrawn listener reports later, so
// their effects can be checked.
void processQueuedEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TEST(BonjourServiceName, IsTrimmedCleanedAndCutToSixtyThreeBytes)
{
    struct Case {
        const char* name;
        QString host;
        QString want;
    };
    const QString e = QString::fromUtf8("\xC3\xA9"); // é, 2 bytes
    const QString a = QStringLiteral("a");
    const QString combining = QString::fromUtf8("e\xCC\x81"); // e + U+0301, 3 bytes, one character
    // Byte counts decide the cuts: a plus 31 two-byte characters is 63 bytes, 32 of them alone
    // would be 64 so 31 remain at 62, and 21 three-byte clusters fill exactly 63.
    const Case kCases[] = {
        {"plain", "Anna's computer", "Anna's computer"},
        {"trimmed", "  \t Anna\n", "Anna"},
        {"white space only", " \t\n ", "Tovi computer"},
        {"invisible only", QString::fromUtf8("\xE2\x80\x8B\xC2\xAD\xEF\xB8\x8F"), "Tovi computer"},
        {"NUL removed", QString::fromUtf8("An\0na", 5), "Anna"},
        {"zero-width joiner removed", QString::fromUtf8("An\xE2\x80\x8Dna"), "Anna"},
        {"soft hyphen removed", QString::fromUtf8("An\xC2\xADna"), "Anna"},
        {"variation selector removed", QString::fromUtf8("An\xEF\xB8\x8Fna"), "Anna"},
        {"70 ASCII", QString(70, QChar('x')), QString(63, QChar('x'))},
        {"63 ASCII kept", QString(63, QChar('y')), QString(63, QChar('y'))},
        {"two-byte characters", a + e.repeated(40), a + e.repeated(31)},                            // 63 bytes
        {"a character never cut in half", e.repeated(40), e.repeated(31)},                          // 62 bytes
        {"combining marks stay with their letter", combining.repeated(30), combining.repeated(21)}, // 63
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString got = BonjourAdvertiser::sanitizedServiceName(c.host, "Tovi computer");
        EXPECT_EQ(got, c.want);
        EXPECT_LE(got.toUtf8().size(), 63);
    }
}

TEST(BonjourServiceName, ALoneCharacterLongerThanTheLimitIsCutOnACodePoint)
{
    // One cluster of 80 bytes: "a" followed by 79 bytes of combining marks (U+0301 is 2 bytes).
    QString cluster = "a";
    for (int i = 0; i < 40; ++i)
        cluster += QChar(0x0301);
    // One a plus 40 two-byte marks is 81 bytes, a single cluster too long to keep whole, so the
    // cut falls between marks: a plus 31 marks is 63 bytes.
    ASSERT_EQ(cluster.toUtf8().size(), 81);
    const QString got = BonjourAdvertiser::sanitizedServiceName(cluster, "Tovi computer");
    EXPECT_FALSE(got.isEmpty());
    EXPECT_EQ(got.toUtf8().size(), 63); // "a" and 31 marks
    EXPECT_TRUE(cluster.startsWith(got));
}

class BonjourAdvertiserTest : public ::testing::Test {
protected:
    FakeMdnsPort m_mdns;
    LogRecorder m_log;
    BonjourAdvertiser m_advertiser{m_mdns, m_log.sink()};
};

TEST_F(BonjourAdvertiserTest, AnnouncesNameTypeAndTxtOnAListenerOfItsOwn)
{
    // The port passed in, 9876, goes into the TXT record as port=9876, while the service itself is
    // published on the advertiser's own listener port, which must be nonzero and differ from it.
    m_advertiser.start(9876, "https://a.trycloudflare.com", QString::fromUtf8("  Anna\xE2\x80\x8B's laptop "), "1.4.0");
    ASSERT_EQ(m_mdns.count(), 1u);
    const MdnsService& service = m_mdns.last().service;
    EXPECT_EQ(service.name, "Anna's laptop");
    EXPECT_EQ(service.type, "_tovi._tcp");
    EXPECT_EQ(service.domain, "local");
    EXPECT_NE(service.port, 0);
    EXPECT_NE(service.port, 9876);
    EXPECT_EQ(service.port, m_advertiser.announcedPort());
    EXPECT_EQ(service.txt, (QList<QByteArray>{"url=https://a.trycloudflare.com", "host=Anna's laptop", "version=1.4.0",
                                              "pk=", "port=9876"}));
    EXPECT_EQ(m_log.messages(), QStringList{"advertising name=\"Anna's laptop\" type=_tovi._tcp port=9876 "
                                            "url=https://a.trycloudflare.com version=1.4.0"});
    EXPECT_EQ(m_log.lines()[0].category, "tovi.bonjour");
}

TEST_F(BonjourAdvertiserTest, AnEmptyURLIsAnnouncedEmptyAndLoggedAsEmpty)
{
    // An empty URL still yields a url= entry; only the log text shows it as (empty), both when
    // advertising and when the ready report arrives.
    m_advertiser.start(9876, "", "host", "1.0");
    EXPECT_EQ(m_mdns.last().service.txt.at(0), "url=");
    m_mdns.report(MdnsState::ready);
    EXPECT_EQ(m_log.messages(), (QStringList{"advertising name=\"host\" type=_tovi._tcp port=9876 url=(empty) version=1.0",
                                             "ready — _tovi._tcp published with url=(empty)"}));
}

TEST_F(BonjourAdvertiserTest, StartsAgainUnlessReadyWithEqualArguments)
{
    // A repeat start is skipped when the listener is ready and the stored arguments match;
    // otherwise the old registration is withdrawn and a new one made.
    m_advertiser.start(9876, "https://a.trycloudflare.com", "host", "1.0");
    m_advertiser.start(9876, "https://a.trycloudflare.com", "host", "1.0"); // not ready yet: replaced
    EXPECT_EQ(m_mdns.count(), 2u);
    EXPECT_TRUE(m_mdns.at(0).withdrawn);
    // The withdrawn first listener's cancellation arrives later and clears the stored arguments
    // even though the second start made them, so after ready the same arguments no longer compare
    // equal.
    processQueuedEvents(); // the first listener's cancellation clears the arguments of the second
    EXPECT_FALSE(m_advertiser.lastParams().has_value());

    m_mdns.report(MdnsState::ready);
    m_advertiser.start(9876, "https://a.trycloudflare.com", "host", "1.0");
    EXPECT_EQ(m_mdns.count(), 3u); // so the same arguments replace it once more
    processQueuedEvents();
    m_advertiser.start(9876, "https://a.trycloudflare.com", "host", "1.0"); // not ready: replaced
    EXPECT_EQ(m_mdns.count(), 4u);

    m_mdns.report(MdnsState::ready);
    m_advertiser.start(9876, "https://a.trycloudflare.com", "host", "1.0"); // ready and equal: untouched
    EXPECT_EQ(m_mdns.count(), 4u);
    EXPECT_FALSE(m_mdns.last().withdrawn);

    // Changing only the version withdraws the ready fourth registration and publishes a fifth with
    // the new TXT.
    m_advertiser.start(9876, "https://a.trycloudflare.com", "host", "1.1"); // the version changed
    EXPECT_EQ(m_mdns.count(), 5u);
    EXPECT_TRUE(m_mdns.at(3).withdrawn);
    EXPECT_EQ(m_mdns.last().service.txt.at(2), "version=1.1");
}

TEST_F(BonjourAdvertiserTest, WaitingAndFailedAreLoggedAndTheListenerStays)
{
    m_advertiser.start(9876, "", "host", "1.0");
    m_log.clear();
    m_mdns.report(MdnsState::waiting, "the mDNS daemon is not running");
    m_mdns.report(MdnsState::failed, "Local name collision");
    // Waiting is a warning and failure an error, each with the reported text appended; neither
    // withdraws the registration nor closes the listener.
    ASSERT_EQ(m_log.lines().size(), 2u);
    EXPECT_EQ(m_log.lines()[0].level, LogLevel::warn);
    EXPECT_EQ(m_log.lines()[0].message,
              "waiting (likely a local-network permission prompt or interface flap): the mDNS daemon is not running");
    EXPECT_EQ(m_log.lines()[1].level, LogLevel::error);
    EXPECT_EQ(m_log.lines()[1].message, "failed: Local name collision");
    EXPECT_TRUE(m_advertiser.isListening());
    EXPECT_FALSE(m_mdns.last().withdrawn);
}

TEST_F(BonjourAdvertiserTest, StateReportsOfAReplacedListenerAreIgnored)
{
    m_advertiser.start(9876, "", "host", "1.0");
    m_advertiser.start(9876, "", "host", "2.0");
    m_log.clear();
    // The report goes to the first registration's callback after a second start replaced it, so it
    // must neither log nor move the state to ready.
    m_mdns.at(0).onState(MdnsState::ready, {});
    EXPECT_TRUE(m_log.lines().empty());
    EXPECT_NE(m_advertiser.listenerState(), MdnsState::ready);
}

TEST_F(BonjourAdvertiserTest, StopWithdrawsClosesAndReportsTheCancellation)
{
    m_advertiser.start(9876, "", "host", "1.0");
    const quint16 port = m_advertiser.announcedPort();
    m_advertiser.stop();
    EXPECT_TRUE(m_mdns.last().withdrawn);
    EXPECT_FALSE(m_advertiser.isListening());
    processQueuedEvents();
    EXPECT_FALSE(m_advertiser.lastParams().has_value());
    EXPECT_EQ(m_log.lines().back().level, LogLevel::debug);
    EXPECT_EQ(m_log.lines().back().message, "listener cancelled");

    // After stop the port announced earlier must refuse connections within two seconds.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(2000));
}

TEST_F(BonjourAdvertiserTest, TheAnnouncedPortClosesEachConnectionAtOnce)
{
    m_advertiser.start(9876, "", "host", "1.0");
    QTcpSocket socket;
    QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, m_advertiser.announcedPort());
    ASSERT_TRUE(socket.waitForConnected(2000));
    // The listener disconnects the client without sending any bytes.
    EXPECT_TRUE(disconnected.wait(2000));
    EXPECT_EQ(socket.readAll(), QByteArray());
}

} // namespace
} // namespace tovi::app

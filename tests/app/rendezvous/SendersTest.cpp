/*
 * Tests the rendezvous notification and telemetry senders: the pure body-text rule, sending from a
 * plain thread, gating on token and user id, base URL rules, network and HTTP status failures, and
 * the standard-error line writer. Each sender reports its outcome as a text line through a
 * LineWriter. LineSink collects those lines under a mutex and lets the test block until enough
 * have arrived. Requests go to the scripted service from RendezvousFixture, and the tests check
 * its recorded requests alongside the lines.
 */
#include "app/rendezvous/RendezvousFixture.hpp"

#include "core/rendezvous/NotificationSender.hpp"
#include "core/rendezvous/TelemetrySender.hpp"

#include <QFile>

#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

// Lines the senders write, collected from whichever thread writes them. The writer shares the
// collected state: a request that ends after the test (its line comes on the HTTP thread) still
// writes into something alive.
class LineSink {
public:
    LineWriter writer()
    {
        // The lambda captures the shared_ptr by value, so every writer handed out keeps State
        // alive even after this LineSink is destroyed.
        return [state = m_state](const QString& line) {
            std::lock_guard lock(state->mutex);
            state->lines << line;
            // Appending under the lock keeps lines from concurrent threads intact, and notify_all
            // wakes any waitFor blocked on its count.
            state->changed.notify_all();
        };
    }
    // Blocks this thread (no event loop) until `count` lines arrived.
    QStringList waitFor(int count)
    {
        std::unique_lock lock(m_state->mutex);
        // The predicate guards against spurious wakeups. After 10 s the call returns whatever has
        // arrived, which may be fewer lines than count, so callers check the size themselves; more
        // lines than count can also come back.
        m_state->changed.wait_for(lock, 10s, [&] { return m_state->lines.size() >= count; });
        return m_state->lines;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QStringList lines;
    };
    // Owned through a shared_ptr so that the writers' captures, not this object, decide when the
    // state dies.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The senders share the fixture's defaults and http client and read the base through
// service.base() on each call, so they always target the scripted service's current address.
class SendersTest : public RendezvousFixture {
public:
    // Declared before notifier and telemetry because members are built in declaration order, and
    // their initializers call lines.writer().
    LineSink lines;
    NotificationSender notifier{defaults, http, [this] { return service.base(); }, lines.writer()};
    TelemetrySender telemetry{defaults, http, [this] { return service.base(); }, lines.writer()};
};

// Expected body: "Run complete" for exit code 0 and "Run failed" otherwise, then " on <host>: ",
// then the title, else the summary, else the host. An empty QString counts as absent like nullopt.
// The whole body is capped at 120 user-perceived characters.
TEST(NotificationSenderText, BodyFallbacksAndGraphemeLimit)
{
    const QString host = QStringLiteral("Desk");
    // Twenty-two plus 98 summary characters is exactly 120, the cap; one more exceeds it.
    const QString prefix = QStringLiteral("Run complete on Desk: "); // 22 characters
    // 👩‍👩‍👧 is one user-perceived character of several code points; so is e + combining acute.
    const QString family = QStringLiteral("👩‍👩‍👧");
    const QString accented = QStringLiteral("e\u0301");
    struct Case {
        const char* name;
        std::optional<QString> title;
        std::optional<QString> summary;
        int exitCode;
        QString want;
    };
    // Worked truncation: 99 x's make 22 + 99 = 121 > 120, so the body keeps 22 + 95 = 117
    // characters and appends "…". The family and accent cases use the same counts, which only hold
    // if the count is in graphemes, and the cut never leaves part of a sequence behind.
    const Case kCases[] = {
        {"title wins", QStringLiteral("Note"), QStringLiteral("sum"), 0, QStringLiteral("Run complete on Desk: Note")},
        {"empty title gives the summary", QString(), QStringLiteral("sum"), 2, QStringLiteral("Run failed on Desk: sum")},
        {"empty summary gives the host twice", std::nullopt, QString(), 0, QStringLiteral("Run complete on Desk: Desk")},
        {"exactly 120 kept", std::nullopt, QString(98, QLatin1Char('x')), 0, prefix + QString(98, QLatin1Char('x'))},
        {"121 becomes 117 and an ellipsis", std::nullopt, QString(99, QLatin1Char('x')), 0,
         prefix + QString(95, QLatin1Char('x')) + QStringLiteral("…")},
        {"emoji sequences count once", std::nullopt, family.repeated(98), 0, prefix + family.repeated(98)},
        {"emoji sequences are never split", std::nullopt, family.repeated(99), 0,
         prefix + family.repeated(95) + QStringLiteral("…")},
        {"combining marks stay with their letter", std::nullopt, accented.repeated(99), 0,
         prefix + accented.repeated(95) + QStringLiteral("…")},
    };
    for (const Case& c : kCases) {
        // Tags any failure with the case name, since the loop otherwise reports every case from
        // the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotificationSender::bodyText(c.title, c.summary, c.exitCode, host), c.want);
    }
}

// The calls are made from a std::thread that is joined, and the GUI thread then waits only on
// locks. The expected lines can therefore arrive only if the senders do not need the calling
// thread's event loop.
TEST_F(SendersTest, SendFromAPlainThreadWhileTheGuiThreadIsBlocked)
{
    storeRegistration();
    defaults.set(Rendezvous::kUserIdKey, "user-1");
    service.scriptRegisteredDevice();
    // Telemetry is scripted to fail with 500 so its non-2xx line appears; the notification is
    // answered by the scripted registered device, which the expected line shows as HTTP 200.
    service.answer("POST", "/api/telemetry/run", ScriptedReply{500, "no"});

    // The GUI thread waits on locks below and runs no event loop until both lines are in.
    std::thread hook([&] {
        // With no title and an empty summary the body falls back to the host, and exit code 3
        // gives "failed", so the body is "Run failed on Desk: Desk".
        notifier.notifyDispatchComplete(std::nullopt, QString(), 3, QStringLiteral("Desk"));
        telemetry.record(-40, false);
    });
    hook.join();
    ASSERT_TRUE(service.waitForRequests(2));
    // The two lines can arrive in either order, so they are checked with contains rather than by
    // position.
    const QStringList written = lines.waitFor(2);
    EXPECT_TRUE(written.contains(QStringLiteral("[notify] ok (HTTP 200)"))) << written.join('|').toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("[telemetry] non-2xx HTTP 500"))) << written.join('|').toStdString();

    const auto requests = service.requests();
    // Requests are found by path because the two posts may reach the service in either order.
    const auto notification = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.path() == QLatin1String("/api/notifications/send");
    });
    const auto entry = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& r) { return r.path() == QLatin1String("/api/telemetry/run"); });
    ASSERT_NE(notification, requests.end());
    ASSERT_NE(entry, requests.end());
    EXPECT_EQ(jsonBody(*notification).value(QStringLiteral("body")).toString(), QStringLiteral("Run failed on Desk: Desk"));
    EXPECT_EQ(jsonBody(*notification).value(QStringLiteral("data")).toObject().value(QStringLiteral("exitCode")).toInt(),
              3);
    // The expected body shows the duration of -40 passed to record going out as durationMs 0.
    EXPECT_EQ(jsonBody(*entry), (QJsonObject{{"durationMs", 0}, {"ok", false}}));
}

TEST_F(SendersTest, WithoutUserIdOnlyTelemetryGoesOut)
{
    storeRegistration();
    service.scriptRegisteredDevice();
    notifier.notifyDispatchComplete(QStringLiteral("Note"), std::nullopt, 0, QStringLiteral("Desk"));
    telemetry.record(10, true);
    ASSERT_TRUE(service.waitForRequests(1));
    const QStringList written = lines.waitFor(1);
    ASSERT_EQ(written.size(), 1);
    // Only the prefix is pinned; the skip line may carry more text after it.
    EXPECT_TRUE(written[0].startsWith(QStringLiteral("[notify] skipped — no user id"))) << written[0].toStdString();
    EXPECT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().front().path(), QStringLiteral("/api/telemetry/run"));
}

TEST_F(SendersTest, WithoutTokenNothingGoesOut)
{
    // A token stored as an empty string counts as no token.
    defaults.set(Rendezvous::kTokenKey, ""); // an empty token is no token here
    defaults.set(Rendezvous::kUserIdKey, "user-1");
    notifier.notifyDispatchComplete(QStringLiteral("Note"), std::nullopt, 0, QStringLiteral("Desk"));
    telemetry.record(10, true);
    EXPECT_EQ(lines.waitFor(1),
              QStringList{QStringLiteral("[notify] skipped — no rendezvous token (computer not registered yet)")});
    // A short 200 ms wait is used for a request that should never come. The expected lines show
    // that telemetry writes nothing when it skips.
    EXPECT_FALSE(service.waitForRequests(1, 200ms));
}

TEST_F(SendersTest, BaseRulesForTheSenders)
{
    storeRegistration();
    defaults.set(Rendezvous::kUserIdKey, "user-1");
    service.scriptRegisteredDevice();

    // A base with a path: the senders post at the root of its host.
    NotificationSender pathNotifier(
        defaults, http, [this] { return service.base() + QStringLiteral("/v2/"); }, lines.writer());
    TelemetrySender pathTelemetry(
        defaults, http, [this] { return service.base() + QStringLiteral("/v2/"); }, lines.writer());
    // Both senders get a base ending in "/v2/", yet the expected paths are at the root of its
    // host.
    pathNotifier.notifyDispatchComplete(std::nullopt, QStringLiteral("s"), 0, QStringLiteral("Desk"));
    pathTelemetry.record(1, true);
    ASSERT_TRUE(service.waitForRequests(2));
    QStringList paths;
    for (const auto& request : service.requests())
        paths << request.path();
    // Sorted because the two requests can arrive in either order.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/api/notifications/send"), QStringLiteral("/api/telemetry/run")}));

    // http to another host is refused: a line for the notification, silence for telemetry.
    lines.waitFor(1);
    // A separate sink keeps the refused senders' lines apart from the lines already collected.
    LineSink refusedLines;
    NotificationSender refused(
        defaults, http, [] { return QStringLiteral("http://rendezvous.example"); }, refusedLines.writer());
    TelemetrySender refusedTelemetry(
        defaults, http, [] { return QStringLiteral("garbage"); }, refusedLines.writer());
    // Plain http to a non-local host and an unparsable base are both refused. The notifier writes
    // a line and telemetry writes nothing, so the sink holds exactly one line.
    refused.notifyDispatchComplete(std::nullopt, QStringLiteral("s"), 0, QStringLiteral("Desk"));
    refusedTelemetry.record(1, true);
    EXPECT_EQ(refusedLines.waitFor(1), QStringList{QStringLiteral("[notify] skipped — bad rendezvous base URL")});
}

TEST_F(SendersTest, NetworkFailuresAreLinesOnly)
{
    storeRegistration();
    defaults.set(Rendezvous::kUserIdKey, "user-1");
    // Nothing is expected to listen on loopback port 9, so both requests fail at the network
    // level.
    NotificationSender offline(
        defaults, http, [] { return QStringLiteral("http://127.0.0.1:9"); }, lines.writer());
    TelemetrySender offlineTelemetry(
        defaults, http, [] { return QStringLiteral("http://127.0.0.1:9"); }, lines.writer());
    offline.notifyDispatchComplete(std::nullopt, QStringLiteral("s"), 0, QStringLiteral("Desk"));
    offlineTelemetry.record(1, true);
    const QStringList written = lines.waitFor(2);
    ASSERT_EQ(written.size(), 2);
    for (const QString& line : written) {
        // The notifier's network-error prefix is pinned; only the "[telemetry] " tag of the
        // telemetry line is checked.
        EXPECT_TRUE(line.startsWith(QStringLiteral("[notify] network error: "))
                    || line.startsWith(QStringLiteral("[telemetry] ")))
            << line.toStdString();
    }

    // A 404 line reads "non-2xx: HTTP 404", with a colon, unlike the telemetry line "non-2xx HTTP
    // 500".
    service.answer("POST", "/api/notifications/send", ScriptedReply{404, "gone"});
    LineSink statusLines;
    NotificationSender notFound(
        defaults, http, [this] { return service.base(); }, statusLines.writer());
    notFound.notifyDispatchComplete(std::nullopt, QStringLiteral("s"), 0, QStringLiteral("Desk"));
    EXPECT_EQ(statusLines.waitFor(1), QStringList{QStringLiteral("[notify] non-2xx: HTTP 404")});
}

TEST(SenderLines, GoToStandardErrorAsUtf8Lines)
{
    tovi::testing::TempDir dir;
    const std::string path = (dir / "stderr").string();
    // Flushes first so output already buffered for the real stderr does not end up in the file.
    std::fflush(stderr);
    // Keeps a copy of the real stderr descriptor so it can be restored after the redirect.
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    // Written while descriptor 2 points at the file.
    writeStandardErrorLine(QStringLiteral("[notify] skipped — bad rendezvous base URL"));
    // Flushes again so anything the stdio buffer holds reaches the file before the descriptor is
    // swapped back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    QFile written(QString::fromStdString(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compared as bytes: the em dash must be UTF-8 encoded, and the line must end with one
    // newline.
    EXPECT_EQ(written.readAll(), QStringLiteral("[notify] skipped — bad rendezvous base URL\n").toUtf8());
}

} // namespace
} // namespace tovi::app::testing

/*
 * Checks the loopback FakeHttpServer. Queued replies are answered in order, then a default 404,
 * and each request is recorded with its method, path, query and headers. A reply can stream chunks
 * and then more pushed through a shared FakeHttpStreamFeed until finish(). A cut body ends the
 * client's reply in an error. A silent reply holds the connection until the server stops. The
 * clients run on the test's thread, so each test waits on a QSignalSpy or waitUntil to let the
 * event loop carry the exchange.
 */
#include "support/app/FakeHttpServer.hpp"
#include "support/app/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

// Adds an x-probe header so the recorded request's header lookup can be checked; the caller owns
// the returned reply and deletes it.
QNetworkReply* get(QNetworkAccessManager& manager, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("x-probe", "1");
    return manager.get(request);
}

TEST(FakeHttpServer, AnswersQueuedRepliesInOrderThenTheDefaultAndRecordsRequests)
{
    FakeHttpServer server;
    server.enqueue(FakeHttpReply::json(201, R"({"a":1})"));
    QNetworkAccessManager manager;

    // The query is recorded apart from the path: path() gives "/v1/x" and query() holds t=abc.
    QNetworkReply* first = get(manager, server.url(QStringLiteral("/v1/x?t=abc")));
    QSignalSpy firstDone(first, &QNetworkReply::finished);
    ASSERT_TRUE(firstDone.wait(5000));
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(first->readAll(), R"({"a":1})");

    QNetworkReply* second = get(manager, server.url(QStringLiteral("/other")));
    QSignalSpy secondDone(second, &QNetworkReply::finished);
    ASSERT_TRUE(secondDone.wait(5000));
    // The queue held one reply, so the second request falls to the server's default answer, 404.
    EXPECT_EQ(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path(), QStringLiteral("/v1/x"));
    EXPECT_EQ(requests[0].query().queryItemValue(QStringLiteral("t")), QStringLiteral("abc"));
    // The lookup spells the name X-Probe while the request sent x-probe, so header() must match
    // names without regard to case.
    EXPECT_EQ(requests[0].header("X-Probe"), "1");
    delete first;
    delete second;
}

TEST(FakeHttpServer, StreamsChunksAndFeedPushes)
{
    FakeHttpServer server;
    auto feed = std::make_shared<FakeHttpStreamFeed>();
    FakeHttpReply reply;
    // The two chunks total eight bytes, which is the count the loop below waits for.
    reply.chunks = {"one\n", "two\n"};
    reply.feed = feed;
    server.enqueue(reply);
    QNetworkAccessManager manager;
    QNetworkReply* stream = get(manager, server.url());
    QByteArray received;
    QObject::connect(stream, &QNetworkReply::readyRead, stream, [&] { received += stream->readAll(); });
    QSignalSpy done(stream, &QNetworkReply::finished);
    // readyRead may bring the chunks in one burst or several, so the loop keeps waiting for
    // another readyRead until all eight bytes are in.
    while (received.size() < 8)
        ASSERT_TRUE(QSignalSpy(stream, &QNetworkReply::readyRead).wait(5000));
    EXPECT_EQ(received, "one\ntwo\n");
    // With a feed attached the reply stays open after its chunks, so finished must not have fired
    // yet.
    EXPECT_EQ(done.count(), 0);
    feed->push("three\n");
    // finish() ends the stream; only then may the client's finished signal come.
    feed->finish();
    ASSERT_TRUE(done.wait(5000));
    // Bytes that arrive with the end of the stream may not have gone through readyRead before
    // finished, so a last readAll collects them.
    received += stream->readAll();
    EXPECT_EQ(received, "one\ntwo\nthree\n");
    EXPECT_EQ(stream->error(), QNetworkReply::NoError);
    delete stream;
}

TEST(FakeHttpServer, CutBodyEndsInAnError)
{
    FakeHttpServer server;
    FakeHttpReply reply = FakeHttpReply::text(200, QByteArray(1000, 'x'));
    // cutBody makes the server stop before the 1000 bytes it announced, which the client must
    // report as an error rather than as a short success.
    reply.cutBody = true;
    server.enqueue(reply);
    QNetworkAccessManager manager;
    QNetworkReply* cut = get(manager, server.url());
    QSignalSpy done(cut, &QNetworkReply::finished);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_NE(cut->error(), QNetworkReply::NoError);
    delete cut;
}

TEST(FakeHttpServer, SilentReplyIsRecordedAndEndsWhenTheServerStops)
{
    // A raw socket, not QNetworkAccessManager: that one resends a request whose connection closed
    // without an answer, so what it reports depends on how the resend meets the closing listener.
    FakeHttpServer server;
    FakeHttpReply silent;
    silent.silent = true;
    server.enqueue(silent);
    QTcpSocket socket;
    QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, quint16(server.url().port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waits until the request is recorded, so the silent reply has surely been taken from the
    // queue before the server stops.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() > 0; }));
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    server.stop();
    // The disconnect may already have been counted by the time stop() returns, so the count is
    // checked before waiting.
    ASSERT_TRUE(disconnected.count() > 0 || disconnected.wait(5000));
    // Whatever the server had sent would have arrived before its close: nothing did.
    EXPECT_TRUE(socket.readAll().isEmpty()) << "a silent reply sends nothing";
}

} // namespace
} // namespace tovi::app::testing

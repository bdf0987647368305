/*
 * Checks HttpClient against a local FakeHttpServer, which replays queued replies and records the
 * requests it gets. send passes one HttpResponse to a callback on the context object's thread;
 * with no context, the callback still runs while the calling thread is blocked. stream reports the
 * head, then the chunks, then one end. Several tests finish with a marker request on the same
 * client, which shows that a dropped or cancelled result had time to arrive and did not.
 */
#include "core/base/HttpClient.hpp"

#include "support/app/FakeHttpServer.hpp"
#include "support/app/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <future>
#include <optional>
#include <thread>

namespace tovi::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpReply;
using testing::FakeHttpServer;
using testing::FakeHttpStreamFeed;
using testing::waitUntil;

// Returns nullopt when waitUntil gives up before the callback runs, and callers assert on that.
std::optional<HttpResponse> sendAndWait(HttpClient& client, HttpRequest request, QObject* context)
{
    std::optional<HttpResponse> result;
    client.send(std::move(request), context, [&](HttpResponse r) { result = std::move(r); });
    waitUntil([&] { return result.has_value(); });
    return result;
}

TEST(HttpClient, DeliversStatusHeadersAndBodyOnTheContextThread)
{
    FakeHttpServer server;
    FakeHttpReply reply = FakeHttpReply::json(200, R"({"ok":true})");
    reply.headers.append(qMakePair(QByteArray("X-Extra"), QByteArray("yes")));
    server.enqueue(reply);
    HttpClient client;
    QObject context;
    HttpRequest request;
    request.method = "POST";
    // The query string travels as part of the target, as the server's record shows below.
    request.url = server.url(QStringLiteral("/v1/send?x=1"));
    request.headers = {{"authorization", "Bearer abc"}, {"content-type", "application/json"}};
    request.body = R"({"a":1})";

    Qt::HANDLE deliveredOn = nullptr;
    std::optional<HttpResponse> result;
    // The thread the callback ran on is recorded, to show that delivery happens on the context's
    // thread, which here is the test's own.
    client.send(request, &context, [&](HttpResponse r) {
        deliveredOn = QThread::currentThreadId();
        result = std::move(r);
    });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, R"({"ok":true})");
    // Header lookup ignores case.
    EXPECT_EQ(result->header("x-extra"), "yes");
    EXPECT_EQ(result->header("Content-Type"), "application/json");

    const auto seen = server.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/send?x=1");
    EXPECT_EQ(seen.header("authorization"), "Bearer abc");
    EXPECT_EQ(seen.body, R"({"a":1})");
}

TEST(HttpClient, ErrorStatusesAreAnswersNotFailures)
{
    FakeHttpServer server;
    server.enqueue(FakeHttpReply::text(401, "unauthorized"));
    server.enqueue(FakeHttpReply::text(503, "busy"));
    HttpClient client;
    QObject context;
    for (int want : {401, 503}) {
        HttpRequest request;
        request.url = server.url(QStringLiteral("/health"));
        const auto result = sendAndWait(client, request, &context);
        ASSERT_TRUE(result);
        // ok() means an answer arrived at all, so error statuses stay ok and keep their code.
        EXPECT_TRUE(result->ok()) << result->error.toStdString();
        EXPECT_EQ(result->status, want);
    }
}

TEST(HttpClient, SilenceEndsInATimeoutError)
{
    FakeHttpServer server;
    FakeHttpReply silent;
    silent.silent = true;
    server.enqueue(silent);
    HttpClient client;
    QObject context;
    HttpRequest request;
    request.url = server.url();
    // The silent reply sends nothing within 200 ms, so the result is a time-out with status 0 and
    // a non-empty error.
    request.timeout = 200ms;
    const auto result = sendAndWait(client, request, &context);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok());
    EXPECT_TRUE(result->timedOut);
    EXPECT_EQ(result->status, 0);
    EXPECT_FALSE(result->error.isEmpty());
}

TEST(HttpClient, RefusedConnectionAndCutBodyAreFailures)
{
    HttpClient client;
    QObject context;
    HttpRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    auto result = sendAndWait(client, refused, &context);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok());
    // A connection that fails is a failure, but it is not counted as a time-out.
    EXPECT_FALSE(result->timedOut);

    FakeHttpServer server;
    FakeHttpReply cut = FakeHttpReply::text(200, QByteArray(4096, 'x'));
    // cutBody makes the body end before all 4096 bytes, so the answer fails even though its status
    // is 200.
    cut.cutBody = true;
    server.enqueue(cut);
    HttpRequest request;
    request.url = server.url();
    result = sendAndWait(client, request, &context);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok());
}

TEST(HttpClient, CallFromAPlainThreadCompletesWhileTheGuiThreadIsBlocked)
{
    FakeHttpServer server;
    server.enqueue(FakeHttpReply::text(200, "pong"));
    HttpClient client;
    std::promise<HttpResponse> answer;
    std::thread caller([&] {
        HttpRequest request;
        request.url = server.url(QStringLiteral("/ping"));
        // The caller thread has finished before anyone waits, and the main thread only blocks on
        // the future, so delivery does not rely on either thread's event loop.
        client.send(request, nullptr, [&](HttpResponse r) { answer.set_value(std::move(r)); });
    });
    caller.join();
    // The GUI thread processes no events while it waits here.
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const HttpResponse response = future.get();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "pong");
}

TEST(HttpClient, ResultForADestroyedContextIsDropped)
{
    FakeHttpServer server;
    FakeHttpReply slow = FakeHttpReply::text(200, "late");
    slow.delay = 100ms;
    server.enqueue(slow);
    server.enqueue(FakeHttpReply::text(200, "marker"));
    HttpClient client;
    bool called = false;
    {
        QObject context;
        HttpRequest request;
        request.url = server.url();
        client.send(request, &context, [&](HttpResponse) { called = true; });
        // Waiting until the server has the request makes sure it is in flight when its context is
        // destroyed at the end of this block, and the 100 ms delay keeps the answer from arriving
        // first.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // A later request on the same client finishing proves the earlier result had its chance.
    QObject context;
    HttpRequest request;
    request.url = server.url();
    ASSERT_TRUE(sendAndWait(client, request, &context));
    // One more pass of the event loop lets any delivery still queued for the destroyed context run
    // before called is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(HttpClient, StreamDeliversHeadChunksAndEnd)
{
    FakeHttpServer server;
    auto feed = std::make_shared<FakeHttpStreamFeed>();
    FakeHttpReply reply;
    reply.headers = {{"content-type", "text/event-stream"}};
    // The two fixed chunks are 6 + 9 = 15 bytes, the length waited for below before the feed adds
    // more.
    reply.chunks = {"id: 1\n", "data: a\n\n"};
    reply.feed = feed;
    server.enqueue(reply);
    HttpClient client;
    QObject context;
    int status = 0;
    QByteArray body;
    std::optional<QString> end;
    HttpRequest request;
    request.url = server.url(QStringLiteral("/run"));
    auto stream = client.stream(request, &context,
                                {[&](int s, const HttpHeaders&) { status = s; }, [&](const QByteArray& c) { body += c; },
                                 [&](const QString& e) { end = e; }});
    // The head callback has already run by the time the chunks arrive, so status is set.
    ASSERT_TRUE(waitUntil([&] { return body.size() >= 15; }));
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(end);
    feed->push("id: 2\ndata: b\n\n");
    feed->finish();
    ASSERT_TRUE(waitUntil([&] { return end.has_value(); }));
    // A normal end reports an empty QString, while a failed end carries its message (see "timed
    // out" below).
    EXPECT_EQ(*end, QString());
    EXPECT_EQ(body, "id: 1\ndata: a\n\nid: 2\ndata: b\n\n");
}

TEST(HttpClient, CancelledStreamCallsNothingMore)
{
    FakeHttpServer server;
    auto feed = std::make_shared<FakeHttpStreamFeed>();
    FakeHttpReply reply;
    reply.chunks = {"first"};
    reply.feed = feed;
    server.enqueue(reply);
    HttpClient client;
    QObject context;
    QByteArray body;
    bool ended = false;
    HttpRequest request;
    request.url = server.url();
    auto stream = client.stream(request, &context,
                                {{}, [&](const QByteArray& c) { body += c; }, [&](const QString&) { ended = true; }});
    ASSERT_TRUE(waitUntil([&] { return !body.isEmpty(); }));
    // After cancel, neither the pushed chunk nor the finish may reach the callbacks.
    stream->cancel();
    feed->push("second");
    feed->finish();
    // The server's connection closes once the client aborts.
    server.enqueue(FakeHttpReply::text(200, "marker"));
    request.url = server.url();
    ASSERT_TRUE(sendAndWait(client, request, &context));
    QCoreApplication::processEvents();
    EXPECT_EQ(body, "first");
    EXPECT_FALSE(ended);
}

// A stream silent for longer than its time-out ends with "timed out". A stream whose connection is
// cut mid-body ends once, with the first answer's bytes only. Qt's HTTP/1 channel handles the cut
// in one of two ways, depending on which of the socket's signals it takes first: it reports the
// error, or it ends the reply as if the body were complete (and may even send the request again,
// its answer going nowhere). The client cannot tell that end from a real one, so callers check
// their protocol's own last frame (quick send waits for "done").
TEST(HttpClient, StreamSilentBetweenChunksTimesOutAndACutStreamEndsOnce)
{
    FakeHttpServer server;
    FakeHttpReply held;
    held.chunks = {"one"};
    // With endAfterChunks false, the connection stays open and silent after "one", so only the 300
    // ms time-out can end the first stream.
    held.endAfterChunks = false;
    server.enqueue(held);
    auto feed = std::make_shared<FakeHttpStreamFeed>();
    FakeHttpReply cut;
    cut.chunks = {"one"};
    cut.feed = feed;
    server.enqueue(cut);
    HttpClient client;
    QObject context;

    std::optional<QString> heldEnd;
    HttpRequest request;
    request.url = server.url();
    request.timeout = 300ms;
    auto first = client.stream(request, &context, {{}, {}, [&](const QString& e) { heldEnd = e; }});
    ASSERT_TRUE(waitUntil([&] { return heldEnd.has_value(); }));
    EXPECT_TRUE(heldEnd->contains(QStringLiteral("timed out"))) << heldEnd->toStdString();

    // A request sent again after the cut gets an answer of its own.
    server.setDefaultReply(FakeHttpReply::text(200, "another answer"));
    std::optional<QString> cutEnd;
    int ends = 0;
    QByteArray body;
    request.timeout = 10s;
    auto second = client.stream(request, &context,
                                {{},
                                 [&](const QByteArray& c) { body += c; },
                                 [&](const QString& e) {
                                     cutEnd = e;
                                     ++ends;
                                 }});
    ASSERT_TRUE(waitUntil([&] { return !body.isEmpty(); }));
    // The cut comes only after the first chunk has arrived, so it falls in the middle of the body.
    feed->cut();
    ASSERT_TRUE(waitUntil([&] { return cutEnd.has_value(); }));
    EXPECT_EQ(body, "one");
    // Nothing more is delivered once the stream has ended.
    server.enqueue(FakeHttpReply::text(200, "marker"));
    ASSERT_TRUE(sendAndWait(client, request, &context));
    QCoreApplication::processEvents();
    // There is exactly one end call, and the body holds only the first answer's bytes, even if a
    // resent request got "another answer".
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(body, "one");
}

} // namespace
} // namespace tovi::app

namespace tovi::app {
namespace {

// A request's body limit: an answer longer than it fails, whether its length is announced or it
// comes in chunks that never end; one of exactly the limit, and any answer without a limit, passes.
TEST(HttpClient, BodyLimitFailsLongerAnswers)
{
    constexpr qint64 kLimit = 4096;
    const QByteArray atLimit(kLimit, 'x');
    const QByteArray overLimit(kLimit + 1, 'x');
    FakeHttpReply endless;
    // Two 3000-byte chunks make 6000 bytes, so both chunked cases cross the 4096 limit partway
    // through the second chunk.
    endless.chunks = {QByteArray(3000, 'a'), QByteArray(3000, 'b')};
    endless.endAfterChunks = false; // then silent, the connection open
    FakeHttpReply chunked;
    chunked.chunks = {QByteArray(3000, 'a'), QByteArray(3000, 'b')};
    struct Case {
        const char* name;
        FakeHttpReply reply;
        qint64 limit;
        bool tooLarge;
    };
    const Case kCases[] = {
        {"exactly the limit", FakeHttpReply::text(200, atLimit), kLimit, false},
        {"one byte over", FakeHttpReply::text(200, overLimit), kLimit, true},
        {"chunked over", chunked, kLimit, true},
        {"endless stream", endless, kLimit, true},
        {"no limit", FakeHttpReply::text(200, overLimit), 0, false},
    };
    FakeHttpServer server;
    HttpClient client;
    QObject context;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        HttpRequest request;
        request.url = server.url(QStringLiteral("/big"));
        // A limit of 0 means no limit, as the last case shows with 4097 bytes passing.
        request.maxBodyBytes = c.limit;
        request.timeout = std::chrono::seconds(30); // the endless stream must end by the limit, not this
        const auto result = sendAndWait(client, request, &context);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->bodyTooLarge, c.tooLarge);
        EXPECT_FALSE(result->timedOut);
        if (c.tooLarge) {
            EXPECT_FALSE(result->ok());
            EXPECT_TRUE(result->body.isEmpty());
            // An answer over the limit loses its body and gets an error that names the limit.
            EXPECT_EQ(result->error, QStringLiteral("the answer is larger than 4096 bytes"));
        } else {
            EXPECT_TRUE(result->ok()) << result->error.toStdString();
            // Under the limit the body arrives in full, the same size as the reply's.
            EXPECT_EQ(result->body.size(), c.reply.body.size());
        }
    }
}

} // namespace
} // namespace tovi::app

#pragma once
// An HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the application's HTTP clients. It
// runs on threads of its own (one accepting, one per connection), so a test's GUI thread may block
// while it answers. Every request is recorded before it is answered. Replies are scripted: queued
// replies answer requests in order, then the handler, then the default reply (404 "not found").
// A reply can be delayed, withheld (silence), cut short, or streamed in chunks, also chunk by chunk
// as the test pushes them through a FakeHttpStreamFeed. Keep-alive connections are served.
#include "core/base/HttpClient.hpp"
#include "support/Patience.hpp"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tovi::app::testing {

struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    HttpHeaders headers;
    QByteArray body;

    QString path() const;
    QUrlQuery query() const;
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

// Chunks a test hands to a streaming reply while it runs. Thread-safe.
class FakeHttpStreamFeed {
public:
    void push(const QByteArray& chunk);
    void finish(); // sends the terminating chunk: the body ends normally
    void cut();    // closes the connection without the terminating chunk

    // Server side: waits for the next chunk; nullopt once finished (finished() true) or cut.
    std::optional<QByteArray> next(bool& finished);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_chunks;
    bool m_finished = false;
    bool m_cut = false;
};

struct FakeHttpReply {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // before the head is sent
    bool silent = false;                // never answers; the connection stays open until the client or server closes it
    bool cutBody = false;               // announces the whole body's length, sends the first half, closes
    QList<QByteArray> chunks;           // non-empty (or a feed): chunked transfer encoding, one chunk each
    std::chrono::milliseconds chunkInterval{0}; // pause before each chunk after the first
    bool endAfterChunks = true;                 // false: after the last chunk the stream stays open, silent
    std::shared_ptr<FakeHttpStreamFeed> feed;   // chunks pushed by the test, after `chunks`
    bool closeAfter = false;                    // "connection: close", then the connection is closed

    static FakeHttpReply text(int status, const QByteArray& body);
    static FakeHttpReply json(int status, const QByteArray& body);
};

class FakeHttpServer {
public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;

    FakeHttpServer();  // listening when constructed
    ~FakeHttpServer(); // stop()
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // Replies for the next requests, in order; each is used once.
    void enqueue(FakeHttpReply reply);
    // Answers requests the queue does not (runs on a connection's thread).
    void setHandler(Handler handler);
    void setDefaultReply(FakeHttpReply reply);

    QList<FakeHttpRequest> requests() const;
    int requestCount() const;
    FakeHttpRequest lastRequest() const;
    // Waits (real time, woken by each request) until at least `count` requests arrived.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = tovi::testing::kPatience) const;
    int connectionsAccepted() const { return m_accepted.load(); }

    // Closes the listener and every connection (withheld replies end), waits for its threads.
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    FakeHttpReply replyFor(const FakeHttpRequest& request);
    bool waitOrStop(std::chrono::milliseconds delay);

    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<FakeHttpReply> m_queue;
    Handler m_handler;
    FakeHttpReply m_default = FakeHttpReply::text(404, "not found");
    QList<FakeHttpRequest> m_requests;
    std::vector<std::shared_ptr<FakeHttpStreamFeed>> m_feeds;
    std::vector<int> m_connectionFds;

    std::mutex m_threadsMutex;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor; // last
};

} // namespace tovi::app::testing

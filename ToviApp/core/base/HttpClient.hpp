#pragma once
// HTTP requests for the application's services (rendezvous, senders, health probe, quick send),
// on QNetworkAccessManager living on the client's own network thread. Callable from any thread:
// a call never waits on the GUI thread. Results are delivered on the thread of the `context`
// object given (queued), or on the network thread when `context` is null; a result whose context
// has gone is dropped.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tovi::app {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The whole exchange must end within this time (for a stream: until the head arrives and then
    // between chunks); past it the request fails with a time-out error.
    std::chrono::milliseconds timeout{60'000};
    // send() only: the most body bytes taken; a longer answer is cut off and the request fails
    // (bodyTooLarge). 0: no limit.
    qint64 maxBodyBytes = 0;
};

struct HttpResponse {
    int status = 0; // 0 when no answer arrived
    HttpHeaders headers;
    QByteArray body;
    QString error;             // empty on an answer (any status); the failure's text otherwise
    bool timedOut = false;     // the failure was the time-out
    bool bodyTooLarge = false; // the failure was a body over the request's maxBodyBytes
    bool ok() const { return error.isEmpty(); }
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

// A streamed response in progress; cancel() stops it (no further callbacks).
class HttpStream {
public:
    virtual ~HttpStream() = default;
    virtual void cancel() = 0;
};

struct HttpStreamCallbacks {
    std::function<void(int status, const HttpHeaders& headers)> onHead;
    std::function<void(const QByteArray& chunk)> onChunk;
    // Once, at the end: empty error when the body ended normally.
    std::function<void(const QString& error)> onEnd;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient(); // cancels what is in flight and stops the network thread
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void send(HttpRequest request, QObject* context, std::function<void(HttpResponse)> done);
    std::shared_ptr<HttpStream> stream(HttpRequest request, QObject* context, HttpStreamCallbacks callbacks);

    // Results handed over so far (a send's answer, a stream's head, chunk or end), counted once the
    // callback has returned or was dropped because its context or stream is gone. A test waits for
    // it to grow to know that an answer which changes nothing has been processed.
    std::uint64_t deliveredForTesting() const;

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace tovi::app

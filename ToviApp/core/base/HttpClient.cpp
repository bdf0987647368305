/*
 * Runs HTTP requests on a network thread of their own and hands the outcomes to a caller's
 * context. send and stream post a closure through HttpClientDoor to the Worker's home object on
 * that thread; there the QNetworkAccessManager is made on first use and the reply started.
 * Per-reply timers and size checks may abort the reply, and its finished signal builds the
 * outcome, which deliver queues to the caller's thread or runs in place when no context was given.
 * The Worker's destructor closes the door, aborts live replies and stops the thread, after which
 * finishing replies deliver nothing.
 */
#include "core/base/HttpClient.hpp"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace tovi::app {

namespace {

// Where a result goes. A context on the GUI thread is reached through the application object and
// checked there, so a context destroyed meanwhile is never touched; other contexts are posted to
// directly while still alive.
struct Target {
    // guard becomes null once the context is destroyed. hasContext keeps "no context given" apart
    // from "context since destroyed".
    QPointer<QObject> guard;
    bool hasContext = false;
    bool onGuiThread = false;
};

Target makeTarget(QObject* context)
{
    Target target;
    target.hasContext = context != nullptr;
    target.guard = context;
    // This is decided once, on the caller's thread, when the request is made.
    target.onGuiThread = context && QCoreApplication::instance()
                         && context->thread() == QCoreApplication::instance()->thread();
    return target;
}

using DeliveryCount = std::shared_ptr<std::atomic<std::uint64_t>>;

void deliver(const Target& target, const DeliveryCount& delivered, std::function<void()> work)
{
    // With no context, the work runs right here on the network thread.
    if (!target.hasContext) {
        work();
        ++*delivered;
        return;
    }
    QObject* receiver = target.onGuiThread ? QCoreApplication::instance() : target.guard.data();
    // A context off the GUI thread that is already destroyed drops the work, but the count still
    // rises.
    if (!receiver) {
        ++*delivered;
        return;
    }
    QMetaObject::invokeMethod(
        receiver,
        [guard = target.guard, delivered, work = std::move(work)] {
            // The guard is checked again on arrival, since the context may die while the call
            // waits in the queue. Every delivery, run or dropped, adds one to the count that
            // deliveredForTesting reads.
            if (guard)
                work();
            ++*delivered;
        },
        Qt::QueuedConnection);
}

// Statuses that QNetworkReply reports as errors although the server answered.
bool isAnswer(QNetworkReply* reply)
{
    // A reply with no HTTP status never got an answer from the server, whatever its error.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const int code = reply->error();
    // 201–299 and 401–499 are QNetworkReply's content-error and server-error groups, which Qt
    // reports for HTTP 4xx and 5xx statuses; such replies still go to the caller with their status
    // and body.
    return code == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

HttpHeaders headersOf(QNetworkReply* reply)
{
    HttpHeaders headers;
    // Names are lowercased and duplicates kept in order.
    for (const auto& pair : reply->rawHeaderPairs())
        headers.append({pair.first.toLower(), pair.second});
    return headers;
}

QString timeoutText(std::chrono::milliseconds timeout)
{
    return QStringLiteral("the request timed out after %1 ms").arg(timeout.count());
}

QNetworkRequest makeRequest(const HttpRequest& request)
{
    QNetworkRequest qrequest(request.url);
    for (const auto& [name, value] : request.headers)
        qrequest.setRawHeader(name, value);
    // Credentials in headers must not follow a redirect to another origin.
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The cache is neither read nor written, so every request reaches the server and no answer is
    // stored.
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return qrequest;
}

} // namespace

// The match is case-insensitive and the first one wins. An absent header gives an empty array, the
// same as an empty value.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Posts work to the network thread for as long as it runs; closed before the thread stops, so a
// stream cancelled late posts nothing.
class HttpClientDoor {
public:
    explicit HttpClientDoor(QObject* home)
        : m_home(home)
    {
    }
    // The lock makes post and close exclusive, so once close returns nothing more reaches m_home.
    void post(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        if (m_home)
            QMetaObject::invokeMethod(m_home, std::move(work), Qt::QueuedConnection);
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_home = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_home;
};

// Owns the network thread, the object that lives there and its QNetworkAccessManager (made there,
// on first use, and destroyed there).
class HttpClient::Worker {
public:
    // m_home moves to the thread before it starts and is deleted there by deleteLater once the
    // thread finishes.
    Worker()
    {
        m_thread.setObjectName(QStringLiteral("tovi.http"));
        m_home = new QObject;
        m_home->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_home, &QObject::deleteLater);
        m_thread.start();
        m_door = std::make_shared<HttpClientDoor>(m_home);
    }

    ~Worker()
    {
        m_door->close();
        // The blocking call runs on the network thread, where the manager and replies live; called
        // from that thread itself it would wait on itself, so it is skipped there. m_stopping is
        // set first, so the finished handlers that the aborts set off return without delivering.
        if (QThread::currentThread() != &m_thread) {
            QMetaObject::invokeMethod(
                m_home,
                [this] {
                    m_stopping = true;
                    if (m_manager) {
                        for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>())
                            reply->abort();
                        delete m_manager;
                        m_manager = nullptr;
                    }
                },
                Qt::BlockingQueuedConnection);
        }
        // wait returns only after the thread has ended, so nothing on it still runs when the
        // Worker's members are destroyed.
        m_thread.quit();
        m_thread.wait();
    }

    void post(std::function<void()> work) { m_door->post(std::move(work)); }
    std::weak_ptr<HttpClientDoor> door() const { return m_door; }
    const DeliveryCount& delivered() const { return m_delivered; }

    // Network thread.
    QNetworkAccessManager& manager()
    {
        // The manager is made from a posted closure, so it belongs to the network thread.
        if (!m_manager)
            m_manager = new QNetworkAccessManager;
        return *m_manager;
    }
    QObject* home() const { return m_home; }
    bool stopping() const { return m_stopping; }

private:
    QThread m_thread;
    QObject* m_home = nullptr;
    QNetworkAccessManager* m_manager = nullptr;
    bool m_stopping = false; // network thread
    std::shared_ptr<HttpClientDoor> m_door;
    // This is shared because queued deliveries capture it and may run after the Worker is gone.
    const DeliveryCount m_delivered = std::make_shared<std::atomic<std::uint64_t>>(0);
};

namespace {

class Stream final : public HttpStream, public std::enable_shared_from_this<Stream> {
public:
    void cancel() override
    {
        // exchange makes cancel run once: only the first call posts the abort.
        if (cancelled.exchange(true))
            return;
        // Once the client is destroyed or the door closed, cancel only sets the flag. The posted
        // closure keeps the stream alive until it runs, and reply is null if the request has not
        // started or the reply is gone.
        if (auto door = this->door.lock())
            door->post([self = shared_from_this()] {
                if (self->reply)
                    self->reply->abort();
            });
    }
    std::atomic<bool> cancelled{false};
    std::weak_ptr<HttpClientDoor> door;
    QPointer<QNetworkReply> reply; // set and read on the network thread
};

} // namespace

HttpClient::HttpClient()
    : m_worker(std::make_unique<Worker>())
{
}

HttpClient::~HttpClient() = default;

std::uint64_t HttpClient::deliveredForTesting() const { return m_worker->delivered()->load(); }

void HttpClient::send(HttpRequest request, QObject* context, std::function<void(HttpResponse)> done)
{
    Worker* worker = m_worker.get();
    // The closure runs on the network thread and gets request, target and callback moved into it.
    worker->post([worker, request = std::move(request), target = makeTarget(context), done = std::move(done)]() mutable {
        QNetworkReply* reply = worker->manager().sendCustomRequest(makeRequest(request), request.method, request.body);
        auto timedOut = std::make_shared<bool>(false);
        // The timer is a child of the reply and dies with it. It bounds the whole request, and a
        // zero or negative timeout becomes 1 ms.
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
            *timedOut = true;
            reply->abort();
        });
        timer->start(std::chrono::milliseconds(std::max<std::chrono::milliseconds::rep>(1, request.timeout.count())));
        auto tooLarge = std::make_shared<bool>(false);
        // A limit of zero or below means no limit. With a limit of 1000, a Content-Length of 5000
        // aborts at the headers; without that header, the reply is aborted once more than 1000
        // bytes wait unread.
        if (const qint64 limit = request.maxBodyBytes; limit > 0) {
            // Checked as the bytes arrive, so an endless answer never piles up in memory.
            const auto check = [reply, tooLarge, limit] {
                const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                if (!*tooLarge && (reply->bytesAvailable() > limit || announced > limit)) {
                    *tooLarge = true;
                    reply->abort();
                }
            };
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
            QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
        }
        QObject::connect(reply, &QNetworkReply::finished, worker->home(),
                         [worker, reply, timedOut, tooLarge, limit = request.maxBodyBytes, timeout = request.timeout,
                          target, done = std::move(done)]() mutable {
                             // deleteLater is used because the reply is still emitting. While
                             // stopping, done is never called.
                             reply->deleteLater();
                             if (worker->stopping())
                                 return;
                             HttpResponse response;
                             // Outcomes are chosen in order: timeout, then oversize (tested again
                             // here on the bytes held), then a server answer, then a network error
                             // with a fallback text.
                             if (*timedOut) {
                                 response.timedOut = true;
                                 response.error = timeoutText(timeout);
                             } else if (*tooLarge || (limit > 0 && reply->bytesAvailable() > limit)) {
                                 response.bodyTooLarge = true;
                                 response.error = QStringLiteral("the answer is larger than %1 bytes").arg(limit);
                             } else if (isAnswer(reply)) {
                                 response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                                 response.headers = headersOf(reply);
                                 response.body = reply->readAll();
                             } else {
                                 response.error = reply->errorString();
                                 if (response.error.isEmpty())
                                     response.error = QStringLiteral("the request failed");
                             }
                             deliver(target, worker->delivered(),
                                     [done = std::move(done), response = std::move(response)]() mutable {
                                         done(std::move(response));
                                     });
                         });
    });
}

std::shared_ptr<HttpStream> HttpClient::stream(HttpRequest request, QObject* context, HttpStreamCallbacks callbacks)
{
    // The stream is made on the caller's thread and returned at once, so a cancel can come before
    // the request starts; the posted closure then sends nothing.
    auto stream = std::make_shared<Stream>();
    Worker* worker = m_worker.get();
    stream->door = worker->door();
    worker->post([worker, stream, request = std::move(request), target = makeTarget(context),
                  callbacks = std::move(callbacks)]() mutable {
        if (stream->cancelled)
            return;
        QNetworkReply* reply = worker->manager().sendCustomRequest(makeRequest(request), request.method, request.body);
        stream->reply = reply;
        struct State {
            bool headSent = false;
            bool timedOut = false;
        };
        auto state = std::make_shared<State>();
        auto shared = std::make_shared<HttpStreamCallbacks>(std::move(callbacks));
        // Every callback is dropped once the stream is cancelled, also one already queued.
        auto post = [stream, target, delivered = worker->delivered()](std::function<void()> work) {
            deliver(target, delivered, [stream, work = std::move(work)] {
                if (!stream->cancelled)
                    work();
            });
        };
        const auto timeout = std::chrono::milliseconds(std::max<std::chrono::milliseconds::rep>(1,
                                                                                                request.timeout.count()));
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, state] {
            state->timedOut = true;
            reply->abort();
        });
        // Unlike in send, the timer restarts on every metadata or data signal, so the timeout
        // bounds the silence between events, not the whole stream.
        timer->start(timeout);
        auto sendHead = [reply, state, shared, post] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // onHead goes out at most once, and only once an HTTP status is known.
            if (state->headSent || !status.isValid())
                return;
            state->headSent = true;
            post([shared, code = status.toInt(), headers = headersOf(reply)] {
                if (shared->onHead)
                    shared->onHead(code, headers);
            });
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, worker->home(), [timer, timeout, sendHead] {
            timer->start(timeout);
            sendHead();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, worker->home(), [reply, timer, timeout, sendHead, shared, post] {
            timer->start(timeout);
            sendHead();
            // Data is read as it arrives, so the reply does not hold the whole body, and each
            // chunk is posted in arrival order.
            const QByteArray chunk = reply->readAll();
            if (!chunk.isEmpty())
                post([shared, chunk] {
                    if (shared->onChunk)
                        shared->onChunk(chunk);
                });
        });
        QObject::connect(reply, &QNetworkReply::finished, worker->home(),
                         [worker, reply, state, shared, post, sendHead, timeout, stream] {
                             reply->deleteLater();
                             // A cancelled stream gets no onEnd.
                             if (worker->stopping() || stream->cancelled)
                                 return;
                             QString error;
                             if (state->timedOut) {
                                 error = timeoutText(timeout);
                             } else if (!isAnswer(reply)) {
                                 error = reply->errorString();
                                 if (error.isEmpty())
                                     error = QStringLiteral("the request failed");
                             }
                             // On success, the head goes out here if no signal brought it earlier;
                             // on failure, a head sent earlier still stands. onEnd comes after any
                             // last chunk, with an empty text on success and the reason otherwise.
                             if (error.isEmpty())
                                 sendHead();
                             // An aborted (timed-out) reply is closed: nothing is left to read.
                             const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
                             if (!rest.isEmpty())
                                 post([shared, rest] {
                                     if (shared->onChunk)
                                         shared->onChunk(rest);
                                 });
                             post([shared, error] {
                                 if (shared->onEnd)
                                     shared->onEnd(error);
                             });
                         });
    });
    return stream;
}

} // namespace tovi::app

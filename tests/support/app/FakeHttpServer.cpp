/*
 * Implements the loopback test server with plain POSIX sockets: the constructor binds port 0 and
 * starts an accepting thread, and that thread starts one serving thread per connection. Each
 * serving thread parses request heads and bodies from a byte buffer and records each request under
 * m_mutex. It takes a reply from the queue, the handler or the default, and writes it whole,
 * truncated, chunked or streamed from a feed. stop() cuts feeds and shuts down open sockets, then
 * writes once to a self-pipe that every poll also watches, so all threads return and can be
 * joined.
 */
#include "support/app/FakeHttpServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tovi::app::testing {

namespace {

// Supplies the phrase for the status line; any code not listed gets the generic word, so a reply
// with an unusual status still forms a well-shaped line.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes writing to a closed peer
// fail with an error instead of raising SIGPIPE in the test process. Returns false on an error or
// a zero-byte write.
bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Case-insensitive, so a reply that sets its own Content-Length or Transfer-Encoding in any letter
// case stops serve from adding the automatic one.
bool hasHeader(const HttpHeaders& headers, const QByteArray& name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Frames one chunk as its size in hexadecimal, CRLF, the data, CRLF; a 26-byte chunk starts with
// "1a\r\n". A zero-size frame would end the body, so callers skip empty chunks.
QByteArray chunkFrame(const QByteArray& chunk) { return QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n"; }

} // namespace

QString FakeHttpRequest::path() const
{
    // Only the part before the first '?' is percent-decoded: "/a%20b?x=1" gives "/a b".
    const int q = target.indexOf('?');
    return QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
}

QUrlQuery FakeHttpRequest::query() const
{
    // Everything after the first '?' goes to QUrlQuery; a target without '?' gives an empty query.
    const int q = target.indexOf('?');
    return QUrlQuery(q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1)));
}

QByteArray FakeHttpRequest::header(const QByteArray& name) const
{
    // Returns the first match in the order sent. Duplicates after it are not reachable here, only
    // through headers.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void FakeHttpStreamFeed::push(const QByteArray& chunk)
{
    std::lock_guard lock(m_mutex);
    m_chunks.push_back(chunk);
    m_wake.notify_all();
}

void FakeHttpStreamFeed::finish()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_wake.notify_all();
}

void FakeHttpStreamFeed::cut()
{
    std::lock_guard lock(m_mutex);
    m_cut = true;
    m_wake.notify_all();
}

// Blocks until there is a chunk, a finish or a cut. A cut wins over queued chunks: they are
// dropped and finished is false. After finish, queued chunks are still handed out one per call,
// and only then does nullopt come with finished true. finished is written only when nullopt is
// returned.
std::optional<QByteArray> FakeHttpStreamFeed::next(bool& finished)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return !m_chunks.empty() || m_finished || m_cut; });
    if (m_cut) {
        finished = false;
        return std::nullopt;
    }
    if (!m_chunks.empty()) {
        QByteArray chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        return chunk;
    }
    finished = true;
    return std::nullopt;
}

FakeHttpReply FakeHttpReply::text(int status, const QByteArray& body)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.headers = {{"content-type", "text/plain; charset=utf-8"}};
    reply.body = body;
    return reply;
}

FakeHttpReply FakeHttpReply::json(int status, const QByteArray& body)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.headers = {{"content-type", "application/json"}};
    reply.body = body;
    return reply;
}

// The pipe is made first because acceptLoop and serve poll its read end. Port 0 lets the kernel
// pick a free port, and getsockname reads it back into `address`. Any failed step throws, so the
// test fails at setup.
FakeHttpServer::FakeHttpServer()
{
    if (::pipe(m_stopPipe) != 0)
        throw std::runtime_error("FakeHttpServer: pipe failed");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("FakeHttpServer: cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    // Started only after m_listenFd and m_port are set, since the thread polls the listener at
    // once.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

QUrl FakeHttpServer::url(const QString& pathAndQuery) const
{
    // pathAndQuery is appended as given; url(QString()) yields the bare origin.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
}

void FakeHttpServer::enqueue(FakeHttpReply reply)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(reply));
}

void FakeHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void FakeHttpServer::setDefaultReply(FakeHttpReply reply)
{
    std::lock_guard lock(m_mutex);
    m_default = std::move(reply);
}

QList<FakeHttpRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

FakeHttpRequest FakeHttpServer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.isEmpty() ? FakeHttpRequest{} : m_requests.last();
}

bool FakeHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // serve notifies m_changed after each recorded request. The predicate is rechecked on every
    // wake-up, so only reaching `count` or the timeout ends the wait; false means it timed out.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void FakeHttpServer::stop()
{
    // exchange makes a second stop(), such as the destructor's after an explicit call, return at
    // once.
    if (m_stopping.exchange(true))
        return;
    {
        std::lock_guard lock(m_mutex);
        // Cutting feeds and shutting sockets down unblocks serving threads waiting in next() or
        // recv. shutdown, not close, leaves each descriptor to serve, which closes its own.
        for (const auto& feed : m_feeds)
            feed->cut();
        for (int fd : m_connectionFds)
            ::shutdown(fd, SHUT_RDWR);
        // Wakes waitOrStop in serving threads that are sleeping through a reply delay or chunk
        // interval.
        m_changed.notify_all();
    }
    const char byte = 0;
    // The byte is never read back, so the pipe stays readable, and every poll on it, now or later,
    // returns at once.
    [[maybe_unused]] const ssize_t ignored = ::write(m_stopPipe[1], &byte, 1);
    // The acceptor is joined first, so no new connection thread is added while m_connections is
    // joined and cleared.
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        std::lock_guard lock(m_threadsMutex);
        for (auto& thread : m_connections)
            thread.join();
        m_connections.clear();
    }
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

void FakeHttpServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Stop is checked before accept, so a connection still pending at shutdown is never
        // served.
        if (fds[1].revents || m_stopping)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_accepted;
        {
            std::lock_guard lock(m_mutex);
            m_connectionFds.push_back(fd);
        }
        std::lock_guard lock(m_threadsMutex);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

bool FakeHttpServer::waitOrStop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_mutex);
    // True when the whole delay passed; false as soon as stopping is seen after stop's notify.
    return !m_changed.wait_for(lock, delay, [&] { return m_stopping.load(); });
}

// The handler is copied under the lock and called outside it, so it may call back into the server
// without deadlocking. With an empty queue and no handler, each request gets a copy of the
// default.
FakeHttpReply FakeHttpServer::replyFor(const FakeHttpRequest& request)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) {
            FakeHttpReply reply = std::move(m_queue.front());
            m_queue.pop_front();
            return reply;
        }
        handler = m_handler;
        if (!handler)
            return m_default;
    }
    return handler(request);
}

void FakeHttpServer::serve(int fd)
{
    QByteArray buffer;
    // Reads until `done` says the buffer holds enough; false when the peer closed or the server stops.
    auto readMore = [&]() {
        // Watching the stop pipe too means a blocked read ends when stop() runs.
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents)
            return false;
        char bytes[16384];
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0)
            return false;
        buffer.append(bytes, n);
        return true;
    };

    bool open = true;
    // Serves keep-alive requests one after another. Bytes left in buffer after one body become the
    // start of the next request.
    while (open && !m_stopping) {
        int headEnd;
        while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0)
            if (!readMore())
                goto closed;
        {
            FakeHttpRequest request;
            // Splitting on '\n' and trimming accepts both CRLF and bare LF line ends; "GET /x
            // HTTP/1.1" gives method "GET" and target "/x".
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            qsizetype contentLength = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                // Lines without a colon, or with one at the start, are skipped. Names are
                // lowercased, so "Content-Length" is recognised below.
                if (colon <= 0)
                    continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name == "content-length")
                    contentLength = value.toLongLong();
            }
            // The 4 skips the blank line CRLF CRLF that ends the head.
            buffer.remove(0, headEnd + 4);
            while (buffer.size() < contentLength)
                if (!readMore())
                    goto closed;
            request.body = buffer.left(contentLength);
            buffer.remove(0, contentLength);
            const bool clientCloses = request.header("connection").compare("close", Qt::CaseInsensitive) == 0;

            {
                std::lock_guard lock(m_mutex);
                // Recorded before the reply is chosen or delayed, so waitForRequests sees requests
                // whose reply is withheld.
                m_requests.append(request);
                m_changed.notify_all();
            }

            FakeHttpReply reply = replyFor(request);
            // A stop during the delay closes the connection without any reply.
            if (reply.delay.count() > 0 && !waitOrStop(reply.delay))
                break;
            if (reply.silent) {
                // Held until the client gives up or the server stops.
                while (readMore()) {
                }
                break;
            }

            const bool chunked = !reply.chunks.isEmpty() || reply.feed;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
            for (const auto& [name, value] : reply.headers)
                head += name + ": " + value + "\r\n";
            if (chunked && !hasHeader(reply.headers, "transfer-encoding"))
                head += "transfer-encoding: chunked\r\n";
            if (!chunked && !hasHeader(reply.headers, "content-length"))
                head += "content-length: " + QByteArray::number(reply.body.size()) + "\r\n";
            if (reply.closeAfter || clientCloses)
                head += "connection: close\r\n";
            head += "\r\n";

            if (!chunked) {
                // Half by integer division: a 9-byte body is announced as 9 and 4 bytes are sent
                // before the connection closes. HEAD sends no body but keeps the announced length.
                const QByteArray body = reply.cutBody ? reply.body.left(reply.body.size() / 2) : reply.body;
                if (!sendAll(fd, head + (request.method == "HEAD" ? QByteArray() : body)) || reply.cutBody)
                    break;
            } else {
                if (!sendAll(fd, head))
                    break;
                bool first = true;
                bool failed = false;
                for (const QByteArray& chunk : reply.chunks) {
                    // The pause comes between chunks, not before the first: three chunks at 100 ms
                    // take about 200 ms.
                    if (!first && reply.chunkInterval.count() > 0 && !waitOrStop(reply.chunkInterval)) {
                        failed = true;
                        break;
                    }
                    first = false;
                    if (!chunk.isEmpty() && !sendAll(fd, chunkFrame(chunk))) {
                        failed = true;
                        break;
                    }
                }
                if (failed)
                    break;
                // Without a feed, endAfterChunks decides whether the terminator follows; with a
                // feed, only the feed's finish() does.
                bool finished = reply.endAfterChunks;
                if (reply.feed) {
                    {
                        std::lock_guard lock(m_mutex);
                        // Registered and checked against m_stopping under the same lock as stop's
                        // cut loop, so a stop before or after this point cuts the feed either way.
                        m_feeds.push_back(reply.feed);
                        if (m_stopping)
                            reply.feed->cut();
                    }
                    finished = false;
                    // A failed send leaves finished false, so the connection is dropped below
                    // without the terminator.
                    while (auto chunk = reply.feed->next(finished))
                        if (!chunk->isEmpty() && !sendAll(fd, chunkFrame(*chunk)))
                            break;
                }
                if (!finished) {
                    if (!reply.feed) // held open, silent, until the client or the server ends it
                        while (readMore()) {
                        }
                    break;
                }
                // The zero-size chunk with an empty trailer ends the chunked body.
                if (!sendAll(fd, "0\r\n\r\n"))
                    break;
            }
            open = !(reply.closeAfter || clientCloses);
        }
    }
// Every exit reaches this point. The descriptor is removed under the lock before it is closed, so
// stop never shuts down a number that is reused after close.
closed : {
    std::lock_guard lock(m_mutex);
    m_connectionFds.erase(std::remove(m_connectionFds.begin(), m_connectionFds.end(), fd), m_connectionFds.end());
}
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace tovi::app::testing

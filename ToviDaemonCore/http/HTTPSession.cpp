#include "http/HTTPSession.hpp"

#include <asio/ip/address.hpp>

#include "http/ChannelSSESink.hpp"
#include "http/CountedBodySource.hpp"
#include "http/ResponseHead.hpp"
#include "http/ServerCredentials.hpp"
#include "http/StreamBacklogs.hpp"
#include "http/TokenCheck.hpp"
#include "platform/Files.hpp"
#include "platform/WorkerPool.hpp"

namespace tovi {

namespace {

// A pairing request's id lets its holder fetch the token: it never reaches a log line.
std::string loggablePath(const std::string& path)
{
    constexpr std::string_view kPairPrefix = "/v1/lan-pair/";
    if (path.compare(0, kPairPrefix.size(), kPairPrefix) == 0)
        return std::string(kPairPrefix) + "…";
    return path;
}

constexpr std::size_t kMaxWaitingInput = 256 * 1024;

} // namespace

// ---------------------------------------------------------------------------------------------

HTTPSession::HTTPSession(const ServerContext& context, Connection& connection)
    : m_context(context)
    , m_connection(connection)
    , m_parser(context.limits.maxHeadBytes, [this](const HTTPRequest& head) { return planBody(head); })
{
    m_connection.setWriteStallTimeout(m_context.limits.writeStallTimeout);
    // Until its first head has arrived a connection has only the head time-out, counted from
    // accept: an idle connection that never sends must not hold a descriptor for the idle time.
    m_connection.setDeadline(m_context.limits.headTimeout);
}

HTTPSession::~HTTPSession() = default;

bool HTTPSession::fromAnotherComputer(const HTTPRequest& request)
{
    std::error_code error;
    const asio::ip::address peer = asio::ip::make_address(request.peerAddress, error);
    if (error)
        return false;
    const bool loopback = peer.is_loopback()
                          || (peer.is_v6() && peer.to_v6().is_v4_mapped()
                              && asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()).is_loopback());
    if (!loopback)
        return true;
    for (const char* name : {"forwarded", "x-forwarded-for", "cf-connecting-ip"}) {
        if (request.header(name))
            return true;
    }
    return false;
}

// --- Parsing ------------------------------------------------------------------------------

void HTTPSession::onBegan()
{
    const std::string& testPeer = m_context.peerAddressForTesting.address();
    m_parser.request().peerAddress = testPeer.empty() ? m_connection.peerAddress() : testPeer;
    m_answeredEarly = false;
    m_route.reset();
    m_answered = false;
    m_phase = Phase::head;
    if (m_sawRequest)
        m_connection.setDeadline(m_context.limits.headTimeout);
    m_sawRequest = true; // the first head keeps the deadline set at accept
}

RequestParser::BodyPlan HTTPSession::planBody(const HTTPRequest& head)
{
    if (m_context.routes)
        m_route = m_context.routes->find(head.method, head.path);
    const bool open = m_route && m_route->route->access == RouteAccess::open;
    // The live credentials, so a token changed while the server runs applies to the next request.
    const bool accepted = m_context.credentials ? TokenCheck::authorized(*m_context.credentials, head.query, head.headers)
                                                : TokenCheck::authorized(m_context.route.config, head.query, head.headers);
    if (accepted && m_context.remoteAccessAccepted && fromAnotherComputer(head))
        m_context.remoteAccessAccepted();
    m_disposition = open || accepted ? Disposition::route : Disposition::unauthorized;
    const std::optional<RouteBody>& body = m_route ? m_route->route->body : std::nullopt;
    return {body ? body->maxBytes : m_context.limits.maxBodyBytes, m_disposition == Disposition::route};
}

void HTTPSession::onHead()
{
    const HTTPRequest& request = m_parser.request();
    m_phase = m_disposition == Disposition::route ? Phase::body : Phase::discarding;
    // A protocol switch is never honoured: the request is answered, then the connection closes.
    // HEAD answers carry the body of the GET answer, so the connection cannot be reused after them.
    if (m_parser.isUpgrade() || request.method == "HEAD")
        m_keepAlive = false;
    if (m_disposition == Disposition::unauthorized) {
        // Answered now, not after a body nobody will use; the body is still read (and dropped)
        // under the body time-outs, so the connection stays usable when it comes in time. A client
        // that waits for "100 Continue" may never send it: that connection closes after the answer.
        m_connection.write(HTTPResponse::text(401, "unauthorized").bytes());
        m_answeredEarly = true;
        if (m_parser.expectsContinue()) {
            m_phase = Phase::closing;
            m_connection.closeAfterWritesAndDrain(m_context.limits.drainAfterRefusal);
            return;
        }
    } else if (m_parser.expectsContinue() && m_parser.isHTTP11()) {
        m_connection.write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (m_parser.hasBody()) {
        m_bodyDeadline = std::chrono::steady_clock::now() + m_context.limits.bodyTimeout;
        armBodyDeadline();
    } else {
        m_connection.setDeadline(std::chrono::milliseconds(0));
    }
}

void HTTPSession::onBytes(const char* data, std::size_t length)
{
    if (m_phase == Phase::streaming || m_phase == Phase::closing)
        return; // a stream's client has nothing more to say; its bytes are dropped
    if (m_inputOffset == m_input.size()) {
        m_input.clear();
        m_inputOffset = 0;
    }
    m_input.append(data, length);
    if (m_phase == Phase::handling || m_waitingForOutput) {
        // Pipelined requests wait for the current answer; reading goes on (so a client that goes
        // away is noticed) until a bounded amount is waiting.
        if (m_input.size() - m_inputOffset > kMaxWaitingInput)
            m_connection.pauseReading();
        return;
    }
    parseBuffered();
}

void HTTPSession::parseBuffered()
{
    if (m_parsing)
        return; // a response that ended inside route(): the loop below picks up the rest
    m_parsing = true;
    bool afterHead = false; // the end of a request without a body may follow without another byte
    while ((m_inputOffset < m_input.size() || afterHead)
           && (m_phase == Phase::idle || m_phase == Phase::head || m_phase == Phase::body
               || m_phase == Phase::discarding)) {
        afterHead = false;
        if (waitForOutput())
            break;
        const std::uint64_t bodyBytes = m_parser.bodyBytesRead();
        const RequestParser::Step step = m_parser.parse(std::string_view(m_input).substr(m_inputOffset));
        m_inputOffset += step.consumed;
        if (m_parser.bodyBytesRead() > bodyBytes && step.event != RequestParser::Event::refused)
            armBodyDeadline(); // the next byte within the progress period, the whole body by its deadline
        switch (step.event) {
        case RequestParser::Event::needMore:
            break;
        case RequestParser::Event::began:
            onBegan();
            continue;
        case RequestParser::Event::head:
            onHead();
            afterHead = true;
            continue;
        case RequestParser::Event::request:
            if (!m_parser.keepAlive())
                m_keepAlive = false;
            m_connection.setDeadline(std::chrono::milliseconds(0)); // answering has no time limit
            route();
            continue;
        case RequestParser::Event::refused:
            // Protocol errors and refused sizes: the connection cannot be read further.
            m_inputOffset = m_input.size();
            refuse();
            break;
        }
        break;
    }
    if (m_inputOffset == m_input.size() && m_input.capacity() > 1024 * 1024) {
        std::string().swap(m_input); // a large burst of input does not keep its buffer
        m_inputOffset = 0;
    } else if (m_inputOffset > 64 * 1024 && m_inputOffset * 2 > m_input.size()) {
        m_input.erase(0, m_inputOffset);
        m_inputOffset = 0;
    }
    m_parsing = false;
}

bool HTTPSession::waitForOutput()
{
    // Back-pressure: a client that sends requests but does not read the answers gets no more
    // requests parsed (nor read) until what it was sent has gone out.
    if (m_waitingForOutput)
        return true;
    if (m_connection.pendingOutputBytes() <= m_context.limits.maxUnsentOutputBytes)
        return false;
    m_waitingForOutput = true;
    m_connection.pauseReading();
    std::weak_ptr<HTTPSession> weak = weak_from_this();
    m_connection.notifyWhenWritten([weak] {
        auto self = weak.lock();
        if (!self || !self->m_waitingForOutput)
            return;
        self->m_waitingForOutput = false;
        if (self->m_phase == Phase::streaming || self->m_phase == Phase::closing)
            return;
        self->m_connection.resumeReading();
        self->parseBuffered();
    });
    return m_waitingForOutput;
}

void HTTPSession::refuse()
{
    if (m_phase == Phase::closing)
        return;
    switch (m_parser.refusal()) {
    case RequestParser::Refusal::headTooLarge:
        return failProtocol(431, "request header fields too large");
    case RequestParser::Refusal::badVersion:
        return failProtocol(505, "http version not supported");
    case RequestParser::Refusal::bodyTooLarge:
        return refuseTooLarge(m_parser.refusedSize());
    case RequestParser::Refusal::badRequest:
        break;
    }
    failProtocol(400, "bad request");
}

void HTTPSession::refuseTooLarge(std::uint64_t sizeBytes)
{
    m_phase = Phase::closing;
    if (m_answeredEarly) {
        // The 401 is out; a body over the limit is not read to its end.
    } else if (m_disposition == Disposition::unauthorized) {
        m_connection.write(HTTPResponse::text(401, "unauthorized").bytes());
    } else {
        const bool ownError = m_route && m_route->route->body;
        nlohmann::json payload = {{"error", ownError ? m_route->route->body->tooLargeError : "body too large"},
                                  {"sizeBytes", sizeBytes},
                                  {"maxBytes", m_parser.bodyLimit()}};
        m_connection.write(HTTPResponse::errorJSON(413, payload).bytes());
    }
    m_connection.closeAfterWritesAndDrain(m_context.limits.drainAfterRefusal);
}

void HTTPSession::failProtocol(int status, std::string_view body)
{
    m_phase = Phase::closing;
    HTTPResponse response = HTTPResponse::text(status, body);
    response.headers.push_back({"connection", "close"});
    m_connection.write(response.bytes());
    m_connection.closeAfterWritesAndDrain(m_context.limits.drainAfterRefusal);
}

// --- Routing ------------------------------------------------------------------------------

void HTTPSession::route()
{
    m_phase = Phase::handling;
    m_request = m_parser.takeRequest();
    if (m_answeredEarly) {
        m_answered = true; // the 401 went out when the head ended; the body has been drained
        responseEnded();
        return;
    }
    try {
        if (m_disposition == Disposition::unauthorized)
            write(HTTPResponse::text(401, "unauthorized"));
        else if (!m_route)
            write(HTTPResponse::notFound());
        else
            answer(m_route->route->handler(m_context.route, m_request, m_route->captures));
        if (m_phase == Phase::handling && !m_answered && !m_pendingAsync) {
            files::logLine("tovi-daemon: " + m_request.method + " " + loggablePath(m_request.path) + " left unanswered");
            write(HTTPResponse::text(500, "internal error"));
        }
    } catch (const std::exception& e) {
        files::logLine("tovi-daemon: " + m_request.method + " " + loggablePath(m_request.path) + " failed: " + e.what());
        failInternal();
    } catch (...) {
        files::logLine("tovi-daemon: " + m_request.method + " " + loggablePath(m_request.path) + " failed");
        failInternal();
    }
}

void HTTPSession::answer(RouteAnswer answer)
{
    if (auto* response = std::get_if<HTTPResponse>(&answer))
        write(std::move(*response));
    else if (auto* deferred = std::get_if<DeferredAnswer>(&answer))
        deferToPool(std::move(*deferred));
    else if (auto* stream = std::get_if<EventStream>(&answer))
        beginEventStream(*stream);
    // An empty answer: route() answers 500.
}

void HTTPSession::failInternal()
{
    if (m_phase == Phase::closing)
        return;
    if (!m_answered) {
        m_answered = true;
        m_connection.write(HTTPResponse::text(500, "internal error").bytes());
    }
    m_phase = Phase::closing;
    m_connection.closeAfterWrites();
}

// --- Writing ------------------------------------------------------------------------------

bool HTTPSession::beginAnswer()
{
    if (m_answered || m_phase != Phase::handling) {
        files::logLine("tovi-daemon: a second answer to " + m_request.method + " " + loggablePath(m_request.path)
                       + " was dropped");
        return false;
    }
    m_answered = true;
    m_pendingAsync = false;
    return true;
}

void HTTPSession::write(HTTPResponse response)
{
    if (!beginAnswer())
        return;
    std::string head = formatResponseHead(response.status, response.headers);
    if (response.bodySource) {
        // The body is pulled as the socket drains, cut at the announced length; a source that ends
        // short closes the connection.
        m_connection.write(std::move(head));
        std::weak_ptr<HTTPSession> weak = weak_from_this();
        m_connection.writeFrom(std::make_unique<CountedBodySource>(std::move(response.bodySource), response.sourceLength),
                               [weak](bool complete) {
                                   auto self = weak.lock();
                                   if (!self)
                                       return;
                                   if (complete) {
                                       self->responseEnded();
                                   } else {
                                       self->m_phase = Phase::closing;
                                       self->m_connection.close();
                                   }
                               });
        return;
    }
    if (response.body.size() <= 16 * 1024) {
        head += response.body;
        m_connection.write(std::move(head));
    } else {
        m_connection.write(std::move(head));
        m_connection.write(std::move(response.body));
    }
    responseEnded();
}

void HTTPSession::beginEventStream(const EventStream& stream)
{
    if (!beginAnswer())
        return;
    m_connection.write(formatResponseHead(200, {{"content-type", "text/event-stream"},
                                                {"cache-control", "no-cache"},
                                                {"connection", "keep-alive"},
                                                {"transfer-encoding", "chunked"}}));
    m_phase = Phase::streaming;
    std::shared_ptr<StreamBacklogs::Stream> backlog;
    if (m_context.streamBacklogs) {
        // When the streams together hold too much, the one furthest behind is closed on its loop.
        std::weak_ptr<HTTPSession> weak = weak_from_this();
        backlog = m_context.streamBacklogs->add([weak, loop = m_connection.executor()] {
            loop->post([weak] {
                if (auto self = weak.lock())
                    self->dropStream();
            });
        });
        m_connection.setPendingOutputObserver([backlog](std::size_t pending) { backlog->update(pending); });
    }
    // Keep reading so that a client going away is noticed; what it sends is dropped.
    m_connection.resumeReading();
    stream.start(ChannelSSESink::start(*this, m_context.limits.heartbeatPeriod, std::move(backlog)));
}

void HTTPSession::dropStream()
{
    // Also a stream that has written its end and waits for it to drain: the connection goes now,
    // with whatever it still holds. The client can resume from the journal on a new connection.
    if (!m_connection.isOpen())
        return;
    m_phase = Phase::closing;
    m_connection.close();
}

bool HTTPSession::writeStreamChunk(std::string_view payload, bool replayed)
{
    if (m_phase != Phase::streaming || !m_connection.isOpen())
        return false;
    // The cap closes a client that is behind, not one that is taking a single frame larger than
    // the cap or a resume's replay: such a frame goes out whole when nothing waits before it, a
    // replay goes out whole, and the frames after them may queue up to the cap behind them.
    const std::size_t cap = m_context.limits.maxStreamBacklogBytes;
    const std::size_t pending = m_connection.pendingOutputBytes();
    if (pending <= cap)
        m_allowedPastCap = 0;
    if (replayed)
        m_allowedPastCap += payload.size();
    else if (pending == 0 && payload.size() > cap)
        m_allowedPastCap = payload.size();
    else if (pending + payload.size() > cap + m_allowedPastCap) {
        // The client stopped reading; it can resume from the journal on a new connection.
        m_phase = Phase::closing;
        m_connection.close();
        return false;
    }
    m_connection.write(formatChunk(payload));
    return true;
}

void HTTPSession::endStream()
{
    if (m_phase != Phase::streaming || !m_connection.isOpen())
        return;
    m_phase = Phase::closing;
    m_connection.write("0\r\n\r\n");
    m_connection.closeAfterWrites();
}

void HTTPSession::responseEnded()
{
    if (m_phase == Phase::closing)
        return;
    if (!m_keepAlive) {
        m_phase = Phase::closing;
        m_connection.closeAfterWrites();
        return;
    }
    m_phase = Phase::idle;
    m_request = HTTPRequest{};
    armIdleDeadline();
    if (waitForOutput())
        return; // the next request is read once this answer has been written
    m_connection.resumeReading();
    parseBuffered();
}

void HTTPSession::armIdleDeadline() { m_connection.setDeadline(m_context.limits.idleTimeout); }

void HTTPSession::armBodyDeadline()
{
    // The next byte within the progress period, and the whole body by its own deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_bodyDeadline
                                                                            - std::chrono::steady_clock::now());
    m_connection.setDeadline(std::max(std::chrono::milliseconds(1), std::min(left, m_context.limits.bodyProgressTimeout)));
}

void HTTPSession::deferToPool(DeferredAnswer deferred)
{
    m_pendingAsync = true;
    std::weak_ptr<HTTPSession> weak = weak_from_this();
    std::shared_ptr<LoopExecutor> loop = m_connection.executor();
    deferred.pool->async([weak, loop, work = std::move(deferred.work)] {
        std::shared_ptr<HTTPResponse> response;
        try {
            response = std::make_shared<HTTPResponse>(work());
        } catch (const std::exception& e) {
            files::logLine(std::string("tovi-daemon: background work failed: ") + e.what());
        } catch (...) {
        }
        loop->post([weak, response] {
            auto self = weak.lock();
            if (!self || !self->m_connection.isOpen() || self->m_phase != Phase::handling)
                return;
            self->m_pendingAsync = false;
            if (!response)
                return self->failInternal();
            try {
                self->write(std::move(*response));
            } catch (...) {
                self->failInternal();
            }
        });
    });
}

} // namespace tovi

#include "http/HTTPHandler.hpp"

#include <asio/ip/address.hpp>

#include "http/ChannelSSESink.hpp"
#include "http/CountedBodySource.hpp"
#include "http/ResponseHead.hpp"
#include "http/ServerCredentials.hpp"
#include "http/ServerRoutes.hpp"
#include "http/StreamBacklogs.hpp"
#include "http/TokenCheck.hpp"
#include "platform/Files.hpp"
#include "run/RunJournalRegistry.hpp"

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

HTTPHandler::HTTPHandler(const ServerContext& context, Connection& connection)
    : m_context(context)
    , m_connection(connection)
{
    llhttp_settings_init(&m_settings);
    m_settings.on_message_begin = &HTTPHandler::onMessageBegin;
    m_settings.on_url = &HTTPHandler::onUrl;
    m_settings.on_method = &HTTPHandler::onMethod;
    m_settings.on_header_field = &HTTPHandler::onHeaderField;
    m_settings.on_header_value = &HTTPHandler::onHeaderValue;
    m_settings.on_header_value_complete = &HTTPHandler::onHeaderValueComplete;
    m_settings.on_headers_complete = &HTTPHandler::onHeadersComplete;
    m_settings.on_body = &HTTPHandler::onBody;
    m_settings.on_message_complete = &HTTPHandler::onMessageComplete;
    llhttp_init(&m_parser, HTTP_REQUEST, &m_settings);
    m_parser.data = this;
    m_connection.setWriteStallTimeout(m_context.limits.writeStallTimeout);
    // Until its first head has arrived a connection has only the head time-out, counted from
    // accept: an idle connection that never sends must not hold a descriptor for the idle time.
    m_connection.setDeadline(m_context.limits.headTimeout);
}

HTTPHandler::~HTTPHandler() = default;

RunJournalRegistry& HTTPHandler::journals() const { return m_context.stores.journals; }

bool HTTPHandler::fromAnotherComputer(const HTTPRequest& request)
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

// --- Parser callbacks -----------------------------------------------------------------------

int HTTPHandler::onMessageBegin(llhttp_t* parser)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    self->m_request = HTTPRequest{};
    const std::string& testPeer = self->m_context.peerAddressForTesting.address();
    self->m_request.peerAddress = testPeer.empty() ? self->m_connection.peerAddress() : testPeer;
    self->m_lastWasValue = false;
    self->m_fieldBytes = 0;
    self->m_emptyHeaderName = false;
    self->m_answeredEarly = false;
    self->m_route.reset();
    self->m_headBytes = 0;
    self->m_bodyBytes = 0;
    self->m_answered = false;
    self->m_messageComplete = false;
    self->m_phase = Phase::head;
    if (self->m_sawRequest)
        self->m_connection.setDeadline(self->m_context.limits.headTimeout);
    self->m_sawRequest = true; // the first head keeps the deadline set at accept
    return HPE_OK;
}

bool HTTPHandler::countHeadBytes(std::size_t n)
{
    m_headBytes += n;
    return m_headBytes <= m_context.limits.maxHeadBytes;
}

int HTTPHandler::onUrl(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    if (!self->countHeadBytes(length + 12))
        return self->headTooLarge();
    self->m_request.target.append(at, length);
    return HPE_OK;
}

int HTTPHandler::onMethod(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    if (!self->countHeadBytes(length))
        return self->headTooLarge();
    self->m_request.method.append(at, length);
    return HPE_OK;
}

int HTTPHandler::onHeaderField(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    if (!self->countHeadBytes(length + 4))
        return self->headTooLarge();
    auto& headers = self->m_request.headers;
    if (self->m_lastWasValue || headers.empty())
        headers.push_back(HTTPHeader{std::string(at, length), std::string()});
    else
        headers.back().name.append(at, length);
    self->m_lastWasValue = false;
    self->m_fieldBytes += length;
    return HPE_OK;
}

int HTTPHandler::onHeaderValue(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    if (!self->countHeadBytes(length))
        return self->headTooLarge();
    auto& headers = self->m_request.headers;
    if (headers.empty())
        headers.push_back(HTTPHeader{});
    headers.back().value.append(at, length);
    self->m_lastWasValue = true;
    return HPE_OK;
}

int HTTPHandler::onHeaderValueComplete(llhttp_t* parser)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    // A header line without a name (": x") is refused once the head is complete.
    if (self->m_fieldBytes == 0)
        self->m_emptyHeaderName = true;
    self->m_fieldBytes = 0;
    self->m_lastWasValue = true;
    return HPE_OK;
}

int HTTPHandler::headTooLarge()
{
    m_refusal = Refusal::headTooLarge;
    return HPE_USER;
}

int HTTPHandler::onHeadersComplete(llhttp_t* parser)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    HTTPRequest& request = self->m_request;
    SplitURI split = splitURI(request.target);
    request.path = std::move(split.path);
    request.query = std::move(split.query);

    if (parser->http_major != 1 || parser->http_minor > 1) {
        self->m_refusal = Refusal::badVersion;
        return HPE_USER;
    }
    if (self->m_emptyHeaderName) {
        self->m_refusal = Refusal::badHead;
        return HPE_USER;
    }

    self->m_route = serverRoutes().find(request.method, request.path);
    const bool open = self->m_route && self->m_route->route->access == RouteAccess::open;
    // The live credentials, so a token changed while the server runs applies to the next request.
    const bool accepted = self->m_context.credentials
                              ? TokenCheck::authorized(*self->m_context.credentials, request.query, request.headers)
                              : TokenCheck::authorized(self->m_context.config, request.query, request.headers);
    if (accepted && self->m_context.remoteAccessAccepted && fromAnotherComputer(request))
        self->m_context.remoteAccessAccepted();
    self->m_disposition = open || accepted ? Disposition::route : Disposition::unauthorized;
    self->m_bodyLimit = request.path == "/upload" ? self->m_context.limits.maxUploadBytes
                                                  : self->m_context.limits.maxBodyBytes;
    if ((parser->flags & F_CONTENT_LENGTH) && parser->content_length > self->m_bodyLimit) {
        self->m_refusal = Refusal::bodyTooLarge;
        self->m_refusedSize = parser->content_length;
        return HPE_USER;
    }
    if (self->m_disposition == Disposition::route && (parser->flags & F_CONTENT_LENGTH))
        request.body.reserve(std::size_t(parser->content_length));
    self->m_phase = self->m_disposition == Disposition::route ? Phase::body : Phase::discarding;
    // A protocol switch is never honoured: the request is answered, then the connection closes.
    // HEAD answers carry the body of the GET answer, so the connection cannot be reused after them.
    if (parser->upgrade || request.method == "HEAD")
        self->m_keepAlive = false;

    const bool expectsContinue = [&] {
        const std::string* expect = request.header("expect");
        if (!expect)
            return false;
        std::string value = *expect;
        for (char& c : value)
            c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return value == "100-continue";
    }();
    if (self->m_disposition == Disposition::unauthorized) {
        // Answered now, not after a body nobody will use; the body is still read (and dropped)
        // under the body time-outs, so the connection stays usable when it comes in time. A client
        // that waits for "100 Continue" may never send it: that connection closes after the answer.
        self->writeSimpleBytes(401, "unauthorized");
        self->m_answeredEarly = true;
        if (expectsContinue) {
            self->m_phase = Phase::closing;
            self->m_connection.closeAfterWritesAndDrain(self->m_context.limits.drainAfterRefusal);
            return HPE_USER;
        }
    } else if (expectsContinue && parser->http_minor == 1) {
        self->m_connection.write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    const bool hasBody = (parser->flags & F_CHUNKED) || ((parser->flags & F_CONTENT_LENGTH) && parser->content_length > 0);
    if (hasBody) {
        self->m_bodyDeadline = std::chrono::steady_clock::now() + self->m_context.limits.bodyTimeout;
        self->armBodyDeadline();
    } else {
        self->m_connection.setDeadline(std::chrono::milliseconds(0));
    }
    return HPE_OK;
}

int HTTPHandler::onBody(llhttp_t* parser, const char* at, std::size_t length)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    self->m_bodyBytes += length;
    self->armBodyDeadline();
    if (self->m_bodyBytes > self->m_bodyLimit) {
        self->m_refusal = Refusal::bodyTooLarge;
        self->m_refusedSize = self->m_bodyBytes;
        return HPE_USER;
    }
    if (self->m_phase == Phase::body)
        self->m_request.body.append(at, length);
    return HPE_OK;
}

int HTTPHandler::onMessageComplete(llhttp_t* parser)
{
    auto* self = static_cast<HTTPHandler*>(parser->data);
    if (!llhttp_should_keep_alive(parser))
        self->m_keepAlive = false;
    self->m_messageComplete = true;
    self->m_connection.setDeadline(std::chrono::milliseconds(0)); // answering has no time limit
    // One request at a time: parsing stops here until its response has ended.
    return HPE_PAUSED;
}

// --- Input --------------------------------------------------------------------------------

void HTTPHandler::onBytes(const char* data, std::size_t length)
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

void HTTPHandler::parseBuffered()
{
    if (m_parsing)
        return; // a response that ended inside route(): the loop below picks up the rest
    m_parsing = true;
    while (m_inputOffset < m_input.size()
           && (m_phase == Phase::idle || m_phase == Phase::head || m_phase == Phase::body
               || m_phase == Phase::discarding)) {
        if (waitForOutput())
            break;
        const char* start = m_input.data() + m_inputOffset;
        const std::size_t length = m_input.size() - m_inputOffset;
        const llhttp_errno_t err = llhttp_execute(&m_parser, start, length);
        if (err == HPE_OK) {
            m_inputOffset = m_input.size();
            break;
        }
        if (err == HPE_PAUSED && m_messageComplete) {
            m_inputOffset += std::size_t(llhttp_get_error_pos(&m_parser) - start);
            llhttp_resume(&m_parser);
            m_messageComplete = false;
            route();
            continue;
        }
        if (err == HPE_PAUSED_UPGRADE && m_messageComplete) {
            m_inputOffset = m_input.size();
            m_messageComplete = false;
            m_keepAlive = false;
            route();
            break;
        }
        // Protocol errors and refused sizes: the connection cannot be read further.
        m_inputOffset = m_input.size();
        if (m_phase == Phase::closing)
            break; // answered already (an early 401 to a client waiting for "100 Continue")
        if (m_refusal == Refusal::headTooLarge)
            failProtocol(431, "request header fields too large");
        else if (m_refusal == Refusal::badVersion || err == HPE_INVALID_VERSION)
            failProtocol(505, "http version not supported");
        else if (m_refusal == Refusal::badHead)
            failProtocol(400, "bad request");
        else if (m_refusal == Refusal::bodyTooLarge)
            refuseTooLarge(m_refusedSize);
        else
            failProtocol(400, "bad request");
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

bool HTTPHandler::waitForOutput()
{
    // Back-pressure: a client that sends requests but does not read the answers gets no more
    // requests parsed (nor read) until what it was sent has gone out.
    if (m_waitingForOutput)
        return true;
    if (m_connection.pendingOutputBytes() <= m_context.limits.maxUnsentOutputBytes)
        return false;
    m_waitingForOutput = true;
    m_connection.pauseReading();
    std::weak_ptr<HTTPHandler> weak = weak_from_this();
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

void HTTPHandler::refuseTooLarge(std::uint64_t sizeBytes)
{
    m_phase = Phase::closing;
    if (m_answeredEarly) {
        // The 401 is out; a body over the limit is not read to its end.
    } else if (m_disposition == Disposition::unauthorized) {
        writeSimpleBytes(401, "unauthorized");
    } else {
        const bool upload = m_request.path == "/upload";
        nlohmann::json payload = {{"error", upload ? "file too large" : "body too large"},
                                  {"sizeBytes", sizeBytes},
                                  {"maxBytes", m_bodyLimit}};
        m_connection.write(HTTPResponse::errorJSON(413, payload).bytes());
    }
    m_connection.closeAfterWritesAndDrain(m_context.limits.drainAfterRefusal);
}

void HTTPHandler::failProtocol(int status, std::string_view body)
{
    m_phase = Phase::closing;
    HTTPResponse response = HTTPResponse::text(status, body);
    response.headers.push_back({"connection", "close"});
    m_connection.write(response.bytes());
    m_connection.closeAfterWritesAndDrain(m_context.limits.drainAfterRefusal);
}

// --- Routing ------------------------------------------------------------------------------

void HTTPHandler::route()
{
    m_phase = Phase::handling;
    if (m_answeredEarly) {
        m_answered = true; // the 401 went out when the head ended; the body has been drained
        responseEnded();
        return;
    }
    try {
        if (m_disposition == Disposition::unauthorized)
            writeSimple(401, "unauthorized");
        else
            dispatchRoute();
        if (m_phase == Phase::handling && !m_answered && !m_pendingAsync) {
            files::logLine("tovi-daemon: " + m_request.method + " " + loggablePath(m_request.path) + " left unanswered");
            writeSimple(500, "internal error");
        }
    } catch (const std::exception& e) {
        files::logLine("tovi-daemon: " + m_request.method + " " + loggablePath(m_request.path) + " failed: " + e.what());
        failInternal();
    } catch (...) {
        files::logLine("tovi-daemon: " + m_request.method + " " + loggablePath(m_request.path) + " failed");
        failInternal();
    }
}

void HTTPHandler::failInternal()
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

void HTTPHandler::dispatchRoute()
{
    // Requests without a valid token were answered 401 before reaching here; the open routes
    // (pairing) come before the tests' own.
    const bool open = m_route && m_route->route->access == RouteAccess::open;
    if (!open && m_context.routeForTesting && m_context.routeForTesting(*this))
        return;
    if (!m_route)
        return write(HTTPResponse::notFound());
    if (RouteAnswer answer = m_route->route->handler(*this, m_route->captures))
        write(std::move(*answer));
}

// --- Writers ------------------------------------------------------------------------------

bool HTTPHandler::beginAnswer()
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

void HTTPHandler::writeSimpleBytes(int status, std::string_view body)
{
    m_connection.write(HTTPResponse::text(status, body).bytes());
}

void HTTPHandler::write(HTTPResponse response)
{
    writeResponse(response.status, response.headers, std::move(response.body));
}

void HTTPHandler::writeSimple(int status, std::string_view body) { write(HTTPResponse::text(status, body)); }

void HTTPHandler::writeJSON(const nlohmann::json& payload) { write(HTTPResponse::json(200, payload)); }

void HTTPHandler::writeJSONStatus(int status, const nlohmann::json& payload) { write(HTTPResponse::json(status, payload)); }

void HTTPHandler::writeErrorJSON(int status, const nlohmann::json& payload)
{
    write(HTTPResponse::errorJSON(status, payload));
}

void HTTPHandler::writeJSONData(std::string data) { write(HTTPResponse::jsonData(std::move(data))); }

void HTTPHandler::writeResponse(int status, const HTTPHeaders& headers, std::string body)
{
    if (!beginAnswer())
        return;
    std::string head = formatResponseHead(status, headers);
    if (body.size() <= 16 * 1024) {
        head += body;
        m_connection.write(std::move(head));
    } else {
        m_connection.write(std::move(head));
        m_connection.write(std::move(body));
    }
    responseEnded();
}

void HTTPHandler::writeStreamedResponse(int status, const HTTPHeaders& headers, std::unique_ptr<BodySource> body,
                                        std::uint64_t contentLength)
{
    if (!beginAnswer())
        return;
    m_connection.write(formatResponseHead(status, headers));
    std::weak_ptr<HTTPHandler> weak = weak_from_this();
    m_connection.writeFrom(std::make_unique<CountedBodySource>(std::move(body), contentLength), [weak](bool complete) {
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
}

std::shared_ptr<ChannelSSESink> HTTPHandler::beginEventStream()
{
    if (!beginAnswer()) {
        // Already answered: a sink that writes nothing (the phase is not streaming).
        return ChannelSSESink::start(*this, m_context.limits.heartbeatPeriod, nullptr);
    }
    m_connection.write(formatResponseHead(200, {{"content-type", "text/event-stream"},
                                                {"cache-control", "no-cache"},
                                                {"connection", "keep-alive"},
                                                {"transfer-encoding", "chunked"}}));
    m_phase = Phase::streaming;
    std::shared_ptr<StreamBacklogs::Stream> backlog;
    if (m_context.streamBacklogs) {
        // When the streams together hold too much, the one furthest behind is closed on its loop.
        std::weak_ptr<HTTPHandler> weak = weak_from_this();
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
    return ChannelSSESink::start(*this, m_context.limits.heartbeatPeriod, std::move(backlog));
}

void HTTPHandler::dropStream()
{
    // Also a stream that has written its end and waits for it to drain: the connection goes now,
    // with whatever it still holds. The client can resume from the journal on a new connection.
    if (!m_connection.isOpen())
        return;
    m_phase = Phase::closing;
    m_connection.close();
}

bool HTTPHandler::writeStreamChunk(std::string_view payload, bool replayed)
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

void HTTPHandler::endStream()
{
    if (m_phase != Phase::streaming || !m_connection.isOpen())
        return;
    m_phase = Phase::closing;
    m_connection.write("0\r\n\r\n");
    m_connection.closeAfterWrites();
}

void HTTPHandler::responseEnded()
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

void HTTPHandler::armIdleDeadline() { m_connection.setDeadline(m_context.limits.idleTimeout); }

void HTTPHandler::armBodyDeadline()
{
    // The next byte within the progress period, and the whole body by its own deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_bodyDeadline
                                                                            - std::chrono::steady_clock::now());
    m_connection.setDeadline(std::max(std::chrono::milliseconds(1), std::min(left, m_context.limits.bodyProgressTimeout)));
}

void HTTPHandler::deferToPool(WorkerPool& pool, std::function<std::function<void(HTTPHandler&)>()> work)
{
    m_pendingAsync = true;
    std::weak_ptr<HTTPHandler> weak = weak_from_this();
    std::shared_ptr<LoopExecutor> loop = m_connection.executor();
    pool.async([weak, loop, work = std::move(work)]() mutable {
        std::function<void(HTTPHandler&)> finish;
        try {
            finish = work();
        } catch (const std::exception& e) {
            files::logLine(std::string("tovi-daemon: background work failed: ") + e.what());
            finish = [](HTTPHandler& http) { http.failInternal(); };
        } catch (...) {
            finish = [](HTTPHandler& http) { http.failInternal(); };
        }
        loop->post([weak, finish = std::move(finish)] {
            auto self = weak.lock();
            if (!self || !self->m_connection.isOpen() || self->m_phase != Phase::handling)
                return;
            self->m_pendingAsync = false;
            try {
                finish(*self);
                // The callback neither answered nor handed work off again.
                if (self->m_phase == Phase::handling && !self->m_answered && !self->m_pendingAsync)
                    self->writeSimple(500, "internal error");
            } catch (...) {
                self->failInternal();
            }
        });
    });
}

} // namespace tovi

#pragma once
// One connection's HTTP/1.1 session: it feeds the connection's bytes to its RequestParser, looks
// each head up in the route table and checks its token (TokenCheck) when the head is complete (a
// request without a valid token is answered 401 right then and its body is drained), answers
// "Expect: 100-continue" on an accepted head, runs the route of each complete request, one at a
// time, and writes its answer (RouteAnswer): at once, from a pool's work once it is done, or as an
// event stream. It also keeps the connection's time-outs and its back-pressure: a client that does
// not read its answers gets no further request parsed. Refusals close the connection: 431, 413,
// 505, 400. Answers are HTTPResponse values; the bytes around them come from ResponseHead.
// Everything runs on the connection's event-loop thread; the session is owned by its connection.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/Connection.hpp"
#include "http/HTTPRequest.hpp"
#include "http/HTTPResponse.hpp"
#include "http/RequestParser.hpp"
#include "http/RouteTable.hpp"
#include "http/ServerContext.hpp"

namespace tovi {

class ChannelSSESink;

class HTTPSession : public std::enable_shared_from_this<HTTPSession> {
public:
    HTTPSession(const ServerContext& context, Connection& connection);
    ~HTTPSession();
    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    // True when the request came from another computer: a peer address that is not loopback, or
    // a loopback peer (the tunnel) forwarding for someone ("Forwarded", "X-Forwarded-For" or
    // "CF-Connecting-IP").
    static bool fromAnotherComputer(const HTTPRequest& request);

    // --- Driven by the connection ---
    void onBytes(const char* data, std::size_t length);

    // --- Driven by the event stream's sink (ChannelSSESink), on the loop ---
    // Writes a finished event-stream chunk. False when the stream is no longer writable (closed,
    // or its backlog passed the cap and it was closed). A `replayed` chunk (a resume's retained
    // frames) is let past the cap.
    bool writeStreamChunk(std::string_view payload, bool replayed = false);
    // Ends the chunked stream, then closes the connection once the end is written.
    void endStream();
    // Closes the stream now, dropping what is queued (its client is too far behind), also once its
    // end has been written and is still draining.
    void dropStream();
    Connection& connection() { return m_connection; }

private:
    enum class Phase { idle, head, body, discarding, handling, streaming, closing };
    enum class Disposition { route, unauthorized };

    RequestParser::BodyPlan planBody(const HTTPRequest& head);
    void onBegan();
    void onHead();
    void parseBuffered();
    void refuse();
    void refuseTooLarge(std::uint64_t sizeBytes);
    void failProtocol(int status, std::string_view body);
    void failInternal();
    void route();
    void answer(RouteAnswer answer);
    bool beginAnswer();
    void write(HTTPResponse response);
    void beginEventStream(const EventStream& stream);
    void deferToPool(DeferredAnswer deferred);
    void responseEnded();
    void armIdleDeadline();
    void armBodyDeadline();
    bool waitForOutput();

    const ServerContext& m_context;
    Connection& m_connection;
    RequestParser m_parser;
    std::string m_input; // received bytes; those before m_inputOffset have been parsed
    std::size_t m_inputOffset = 0;
    Phase m_phase = Phase::idle;
    bool m_sawRequest = false; // a request has begun on this connection
    Disposition m_disposition = Disposition::route;
    HTTPRequest m_request;
    std::optional<RouteTable::Match> m_route; // the request's entry in the route table, when it has one
    bool m_answeredEarly = false;             // the 401 went out when the head ended; the body is drained
    std::chrono::steady_clock::time_point m_bodyDeadline{};
    bool m_keepAlive = true;
    bool m_parsing = false;
    bool m_answered = false;
    bool m_pendingAsync = false;
    std::size_t m_allowedPastCap = 0; // an event-stream frame over the cap or a replay, still draining
    bool m_waitingForOutput = false;  // reading and parsing wait for the answers to be written
};

} // namespace tovi

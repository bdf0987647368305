#pragma once
// HTTPHandler: the per-connection HTTP/1.1 request handler. It drives the llhttp codec over the
// connection's bytes, looks the request up in the route table (ServerRoutes) and checks its token
// (TokenCheck) when the head is complete (a request without a valid token is answered 401 right
// then and its body is drained), answers
// "Expect: 100-continue" on an accepted head, collects the body (within the route's limit and the
// body time-outs), routes one request at a time and writes every answer. Versions other than 1.0
// and 1.1 get 505, a header without a name 400; both close the connection. Answers are HTTPResponse
// values; the bytes around them come from ResponseHead.
// Everything runs on the connection's event-loop thread; the handler is owned by its connection.
//
// Writing a route handler (the areas' headers: HealthRoutes, RunRoutes, ArchiveRoutes,
// SessionRoutes, FileRoutes, PairingRoutes; each handler is a free function taking `HTTPHandler&`
// first, listed in ServerRoutes.cpp):
//   - It runs on the loop thread and must answer exactly once: by returning an HTTPResponse, or by
//     returning kAnswersLater after beginEventStream(), runInBackground() or answerInBackground()
//     (whose callbacks answer through write() or one of the writers below). It never waits on the loop: a store look-up, a file read or write,
//     scoring the project list and anything else that may block or run long goes to
//     WorkerPool::userInitiated() that way.
//   - http.request() holds method, raw path, decoded query, headers, body bytes and peer address;
//     http.context() holds the server's values (config, index, dispatcher, startedAt,
//     lanPairCoordinator, keepAwake).
//   - Event stream: `auto sink = http.beginEventStream();` writes the stream head; subscribe the
//     sink to a journal (`journal->subscribe(0, sink)`); the journal ends the stream.
//   - Off-loop work: `http.runInBackground<T>(WorkerPool::userInitiated(), work, done)`: `work`
//     runs on the pool; `done(http, result)` runs later on the connection's loop, and not at all
//     when the connection has gone by then (the callback holds the handler weakly).
//     answerInBackground(pool, work) is the same where `work` returns the answer as a callable.
//   - Downloads: writeStreamedResponse(200, headers, source, length) pulls the body from a
//     BodySource as the socket drains (FileBodySource reads a file in 256 KiB parts).
//   - Exceptions escaping a handler answer 500 and close the connection.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <llhttp.h>
#include <nlohmann/json.hpp>

#include "config/Config.hpp"
#include "http/Connection.hpp"
#include "http/HTTPRequest.hpp"
#include "http/HTTPResponse.hpp"
#include "http/RouteTable.hpp"
#include "http/ServerContext.hpp"
#include "platform/WorkerPool.hpp"

namespace tovi {

class ChannelSSESink;
class RunJournalRegistry;

class HTTPHandler : public std::enable_shared_from_this<HTTPHandler> {
public:
    HTTPHandler(const ServerContext& context, Connection& connection);
    ~HTTPHandler();
    HTTPHandler(const HTTPHandler&) = delete;
    HTTPHandler& operator=(const HTTPHandler&) = delete;

    const ServerContext& context() const { return m_context; }
    const Config& config() const { return m_context.config; }
    const HTTPRequest& request() const { return m_request; }
    // True when the request came from another computer: a peer address that is not loopback, or
    // a loopback peer (the tunnel) forwarding for someone ("Forwarded", "X-Forwarded-For" or
    // "CF-Connecting-IP").
    static bool fromAnotherComputer(const HTTPRequest& request);
    // The journals that run requests create and resumes look up.
    RunJournalRegistry& journals() const;

    // --- Response writers (loop thread; each answers the current request once) ---
    void write(HTTPResponse response);
    void writeSimple(int status, std::string_view body);
    void writeJSON(const nlohmann::json& payload);
    void writeJSONStatus(int status, const nlohmann::json& payload);
    void writeErrorJSON(int status, const nlohmann::json& payload);
    void writeJSONData(std::string data);
    // A complete response with exactly these headers (give "content-length" yourself).
    void writeResponse(int status, const HTTPHeaders& headers, std::string body);
    // Head now, then the body pulled from `body` as the socket drains. `headers` must announce
    // `contentLength`; a source that fails or ends short closes the connection.
    void writeStreamedResponse(int status, const HTTPHeaders& headers, std::unique_ptr<BodySource> body,
                               std::uint64_t contentLength);

    // --- Event streams ---
    // Writes the event-stream head (status 200, chunked) and returns the connection's sink. The
    // connection then belongs to the stream: no further request is read, and the stream's end
    // closes it.
    std::shared_ptr<ChannelSSESink> beginEventStream();

    // --- Work off the loop ---
    template<typename Result>
    void runInBackground(WorkerPool& pool, std::function<Result()> work, std::function<void(HTTPHandler&, Result)> done)
    {
        deferToPool(pool, [work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(work());
            return std::function<void(HTTPHandler&)>([done = std::move(done), result](HTTPHandler& http) {
                done(http, std::move(*result));
            });
        });
    }

    // The answer computed off the loop: `work` runs on the pool and returns what to write, which
    // runs on the connection's loop (and not at all when the connection has gone by then).
    using Answer = std::function<void(HTTPHandler&)>;
    void answerInBackground(WorkerPool& pool, std::function<Answer()> work) { deferToPool(pool, std::move(work)); }
    // Moves the request body out, for a handler that hands it to background work.
    std::string takeRequestBody() { return std::move(m_request.body); }

    // --- Driven by the connection ---
    void onBytes(const char* data, std::size_t length);
    bool isStreaming() const { return m_phase == Phase::streaming; }

    // Writes a finished event-stream chunk (used by ChannelSSESink on the loop). False when the
    // stream is no longer writable (closed, or its backlog passed the cap and it was closed).
    // A `replayed` chunk (a resume's retained frames) is let past the cap.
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
    enum class Refusal { none, headTooLarge, bodyTooLarge, badHead, badVersion };

    static int onMessageBegin(llhttp_t*);
    static int onUrl(llhttp_t*, const char*, std::size_t);
    static int onMethod(llhttp_t*, const char*, std::size_t);
    static int onHeaderField(llhttp_t*, const char*, std::size_t);
    static int onHeaderValue(llhttp_t*, const char*, std::size_t);
    static int onHeaderValueComplete(llhttp_t*);
    static int onHeadersComplete(llhttp_t*);
    static int onBody(llhttp_t*, const char*, std::size_t);
    static int onMessageComplete(llhttp_t*);

    void parseBuffered();
    bool countHeadBytes(std::size_t n);
    int headTooLarge();
    void refuseTooLarge(std::uint64_t sizeBytes);
    void failProtocol(int status, std::string_view body);
    void failInternal();
    void route();
    void dispatchRoute();
    bool beginAnswer();
    void writeSimpleBytes(int status, std::string_view body);
    void responseEnded();
    void deferToPool(WorkerPool& pool, std::function<std::function<void(HTTPHandler&)>()> work);
    void armIdleDeadline();
    void armBodyDeadline();
    bool waitForOutput();

    const ServerContext& m_context;
    Connection& m_connection;
    llhttp_t m_parser;
    llhttp_settings_t m_settings;
    std::string m_input; // received bytes; those before m_inputOffset have been parsed
    std::size_t m_inputOffset = 0;
    Phase m_phase = Phase::idle;
    bool m_sawRequest = false; // a request has begun on this connection
    Disposition m_disposition = Disposition::route;
    Refusal m_refusal = Refusal::none;
    std::uint64_t m_refusedSize = 0;
    HTTPRequest m_request;
    std::optional<RouteTable::Match> m_route; // the request's entry in the route table, when it has one
    bool m_lastWasValue = false;
    std::size_t m_fieldBytes = 0; // of the header name being read
    bool m_emptyHeaderName = false;
    bool m_answeredEarly = false; // the 401 went out when the head ended; the body is drained
    std::chrono::steady_clock::time_point m_bodyDeadline{};
    std::size_t m_headBytes = 0;
    std::uint64_t m_bodyLimit = 0;
    std::uint64_t m_bodyBytes = 0;
    bool m_keepAlive = true;
    bool m_messageComplete = false;
    bool m_parsing = false;
    bool m_answered = false;
    bool m_pendingAsync = false;
    std::size_t m_allowedPastCap = 0; // an event-stream frame over the cap or a replay, still draining
    bool m_waitingForOutput = false;  // reading and parsing wait for the answers to be written
};

} // namespace tovi

#pragma once
// HTTPHandler: the per-connection HTTP/1.1 request handler and router. It drives the llhttp codec
// over the connection's bytes, decides authorization when a request head is complete (a request
// without a valid token is answered 401 right then and its body is drained), answers
// "Expect: 100-continue" on an accepted head, collects the body (within the route's limit and the
// body time-outs), routes one request at a time and writes every answer. Versions other than 1.0
// and 1.1 get 505, a header without a name 400; both close the connection.
// Everything runs on the connection's event-loop thread; the handler is owned by its connection.
//
// Writing a route handler (the areas' headers: RunRoutes, ArchiveRoutes, SessionRoutes,
// FileRoutes, PairingRoutes; each handler is a free function taking `HTTPHandler&` first):
//   - It runs on the loop thread and must answer exactly once: through one writer
//     (writeSimple/writeJSON/writeJSONStatus/writeErrorJSON/writeJSONData/writeResponse/
//     writeStreamedResponse), through beginEventStream(), or later through runInBackground() or
//     answerInBackground(). It never waits on the loop: a store look-up, a file read or write,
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
//     BodySource as the socket drains (makeFileBodySource() reads a file in 256 KiB parts).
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
#include "platform/WorkerPool.hpp"

namespace tovi {

class ProjectIndex;
class Dispatcher;
class LANPairCoordinator;
class KeepAwakeBridge;
class ChannelSSESink;
class RunJournalRegistry;
class HTTPHandler;
class ServerCredentials;
class StreamBacklogs;

// Open connections one peer address may hold; a connection above it is closed at accept, unanswered.
inline constexpr std::size_t kMaxConnectionsPerPeer = 256;
// The same for 127.0.0.1 and ::1: the tunnel's relay and the application itself.
inline constexpr std::size_t kMaxConnectionsPerLocalPeer = 4096;

// What one event-stream connection may queue for a client that reads slowly; above it the stream
// is closed and the client resumes from the journal. Well below the journal's retained 8 MiB, so
// the frame the client read last (behind this backlog and the socket buffers) is still retained.
inline constexpr std::size_t kMaxStreamBacklogBytes = 2 * 1024 * 1024;
// What all event-stream connections of one server may queue together; above it the stream
// furthest behind is closed.
inline constexpr std::size_t kMaxStreamBacklogTotalBytes = 32 * 1024 * 1024;

namespace testing {
class PeerAddressSeam;
}

// The peer address every request of a server reports in place of its socket's, for tests that
// reach the server over loopback but must look like a phone on the network. Only the test support
// class PeerAddressSeam can set it; the programs never do, so they always see the real peer.
class PeerAddressForTesting {
public:
    const std::string& address() const { return m_address; } // "": the socket's own peer

private:
    friend class testing::PeerAddressSeam;
    std::string m_address;
};

// Limits and periods of the server; tests shorten the periods.
struct ServerLimits {
    std::size_t maxHeadBytes = 64 * 1024;
    std::uint64_t maxBodyBytes = 1024 * 1024;
    std::uint64_t maxUploadBytes = 26'214'400;
    std::chrono::milliseconds headTimeout{30'000}; // also from accept until the first request's head
    std::chrono::milliseconds idleTimeout{300'000}; // between requests
    std::chrono::milliseconds bodyProgressTimeout{30'000}; // the longest wait for the next body byte
    std::chrono::milliseconds bodyTimeout{300'000};        // the whole body, from the end of the head
    std::chrono::milliseconds writeStallTimeout{60'000};   // output waiting, and the peer takes nothing
    std::size_t maxUnsentOutputBytes = 256 * 1024;         // above it, reading and parsing pause
    std::chrono::milliseconds drainAfterRefusal{2'000};
    std::chrono::milliseconds heartbeatPeriod{15'000};
    std::size_t maxStreamBacklogBytes = kMaxStreamBacklogBytes;
    std::size_t maxStreamBacklogTotalBytes = kMaxStreamBacklogTotalBytes;
    std::size_t maxConnectionsPerPeer = kMaxConnectionsPerPeer;
    std::size_t maxConnectionsPerLocalPeer = kMaxConnectionsPerLocalPeer;
};

// The server's values, shared by every connection of one server (they live as long as it runs).
struct ServerContext {
    Config config;
    ProjectIndex& index;
    Dispatcher& dispatcher;
    double startedAt = 0; // milliseconds since 1970, read from nowMilliseconds()
    LANPairCoordinator* lanPairCoordinator = nullptr; // absent: the pairing routes answer 404
    KeepAwakeBridge& keepAwake;
    ServerLimits limits;
    RunJournalRegistry* journals = nullptr; // null: RunJournalRegistry::shared(); tests give their own
    // Tried after authorization, before the route table; true when it answered the request.
    std::function<bool(HTTPHandler&)> routeForTesting;
    // Owns `dispatcher` when set: a run start still queued keeps it alive after the server is gone.
    std::shared_ptr<Dispatcher> dispatcherOwner;
    // The tokens requests are checked against, changeable while the server runs. Server always
    // sets it; a context built by hand without it checks `config`'s tokens.
    std::shared_ptr<ServerCredentials> credentials;
    PeerAddressForTesting peerAddressForTesting;
    // Called on the loop thread, before the route runs, for each request whose token was accepted
    // from another computer (see HTTPHandler::fromAnotherComputer). Must return at once.
    std::function<void()> remoteAccessAccepted;
    // The backlog of every event stream, bounded in sum. Server always sets it; without it only
    // each stream's own bound applies.
    std::shared_ptr<StreamBacklogs> streamBacklogs;

    // The wall clock startedAt and the uptime are read on: milliseconds since 1970, to the microsecond.
    static double nowMilliseconds();
};

// Reads a file in 256 KiB parts; owns and closes the descriptor.
std::unique_ptr<BodySource> makeFileBodySource(int fd);
// Serves bytes already in memory.
std::unique_ptr<BodySource> makeBytesBodySource(std::string bytes);

// The reason phrase sent with a status ("OK", "Not Found", ...).
std::string_view reasonPhrase(int status);
// "HTTP/1.1 <status> <reason>\r\n" + each header + "\r\n".
std::string formatResponseHead(int status, const HTTPHeaders& headers);
// Compact JSON; "{}" when the value cannot be serialised (invalid UTF-8 is replaced instead).
std::string serializeJSON(const nlohmann::json& payload);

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
    void runInBackground(WorkerPool& pool, std::function<Result()> work,
                         std::function<void(HTTPHandler&, Result)> done)
    {
        deferToPool(pool, [work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(work());
            return std::function<void(HTTPHandler&)>(
                [done = std::move(done), result](HTTPHandler& http) { done(http, std::move(*result)); });
        });
    }

    // The answer computed off the loop: `work` runs on the pool and returns what to write, which
    // runs on the connection's loop (and not at all when the connection has gone by then).
    using Answer = std::function<void(HTTPHandler&)>;
    void answerInBackground(WorkerPool& pool, std::function<Answer()> work) { deferToPool(pool, std::move(work)); }
    // Moves the request body out, for a handler that hands it to background work.
    std::string takeRequestBody() { return std::move(m_request.body); }

    // --- Routes answered here ---
    void handleHealth();
    void handleKeepAwakeSet(const std::string& body);
    void handleResume(const std::string& runId, const Query& query);

    // --- Driven by the connection ---
    void onBytes(const char* data, std::size_t length);
    bool isStreaming() const { return m_phase == Phase::streaming; }

    // Authorization as the router applies it: query "t", else the first "authorization" header
    // with an optional "Bearer\s+" prefix; compared in constant time; empty tokens never match.
    static bool authorized(const Config& config, const Query& query, const HTTPHeaders& headers);
    // The same against the live credentials (what the server applies).
    static bool authorized(const ServerCredentials& credentials, const Query& query, const HTTPHeaders& headers);

    // Writes a finished event-stream chunk (used by ChannelSSESink on the loop). False when the
    // stream is no longer writable (closed, or its backlog passed the cap and it was closed).
    bool writeStreamChunk(std::string_view payload);
    // Ends the chunked stream, then closes the connection once the end is written.
    void endStream();
    // Closes the stream now, dropping what is queued (its client is too far behind).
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
    void handleKeepAwakeGet();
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
    bool m_lastWasValue = false;
    std::size_t m_fieldBytes = 0;  // of the header name being read
    bool m_emptyHeaderName = false;
    bool m_answeredEarly = false;   // the 401 went out when the head ended; the body is drained
    std::chrono::steady_clock::time_point m_bodyDeadline{};
    std::size_t m_headBytes = 0;
    std::uint64_t m_bodyLimit = 0;
    std::uint64_t m_bodyBytes = 0;
    bool m_keepAlive = true;
    bool m_messageComplete = false;
    bool m_parsing = false;
    bool m_answered = false;
    bool m_pendingAsync = false;
    std::size_t m_oversizedFrameBytes = 0; // an event-stream frame over the cap, still draining
    bool m_waitingForOutput = false;       // reading and parsing wait for the answers to be written
};

} // namespace tovi

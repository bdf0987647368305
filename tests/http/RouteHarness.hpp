#pragma once
// Drives a real HTTPSession over an in-memory connection whose event loop is the test's own
// thread: requests go in as raw bytes, the loop runs only inside runUntil(), and streamed bodies
// are pulled in fixed-size reads so tests can see how a download is cut.
#include "http/Connection.hpp"
#include "http/HTTPSession.hpp"
#include "http/ServerRoutes.hpp"
#include "index/ProjectIndex.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "run/Dispatcher.hpp"
#include "support/ManualTimer.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovi::testing {

// Tasks posted from any thread; run only by runOne()/runUntil() on the test thread.
class ManualLoop final : public LoopExecutor {
public:
    void post(std::function<void()> task) override;
    // Runs one task, waiting at most `wait` for one to arrive. False when none came.
    bool runOne(std::chrono::milliseconds wait);
    // Waits at most `wait` for a first task, then runs it and every task queued by then or by
    // those tasks. The number run (0 when none came).
    std::size_t runAfterFirstArrives(std::chrono::milliseconds wait);
    std::size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
};

class MemoryConnection final : public Connection {
public:
    explicit MemoryConnection(std::shared_ptr<ManualLoop> loop)
        : m_loop(std::move(loop))
    {
    }

    std::shared_ptr<LoopExecutor> executor() override { return m_loop; }
    bool isOpen() const override { return m_open; }
    std::string peerAddress() const override { return peer; }
    void write(std::string bytes) override;
    void writeFrom(std::unique_ptr<BodySource> source, std::function<void(bool)> done) override;
    std::size_t pendingOutputBytes() const override { return 0; }
    void pauseReading() override {}
    void resumeReading() override {}
    void closeAfterWrites() override { m_open = false; }
    void closeAfterWritesAndDrain(std::chrono::milliseconds) override { m_open = false; }
    void close() override;
    void setDeadline(std::chrono::milliseconds fromNow) override { deadlines.push_back(fromNow); }
    void setWriteStallTimeout(std::chrono::milliseconds timeout) override { writeStallTimeout = timeout; }
    std::shared_ptr<RepeatingTask> scheduleRepeating(std::chrono::milliseconds, std::chrono::milliseconds,
                                                     std::function<bool()>) override;

    // Pulls one read of at most `drainBytes` from a queued body. False when there is none.
    bool drainOnce();

    std::string output;                 // everything written, in order
    std::vector<std::size_t> bodyReads; // sizes of the streamed body's reads
    std::size_t drainBytes = 65536;
    std::string peer = "127.0.0.1";                   // the peer address requests report
    std::vector<std::chrono::milliseconds> deadlines; // every deadline set, in order (zero: cleared)
    std::chrono::milliseconds writeStallTimeout{0};

private:
    struct Queued {
        std::unique_ptr<BodySource> source;
        std::function<void(bool)> done;
    };
    std::shared_ptr<ManualLoop> m_loop;
    std::optional<Queued> m_body;
    bool m_open = true;
};

struct Response {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;
    bool complete = false; // the whole announced body arrived
    std::string header(const std::string& name) const;
    std::vector<std::string> headerNames() const;
};

// The body as JSON; a body that is not JSON fails the current test (the value is then discarded).
nlohmann::json parseBody(const Response& response);

// The first response in `bytes`, with the byte count it used (0 when no complete head yet).
std::pair<Response, std::size_t> parseResponse(const std::string& bytes);

// The server's values for the route tests: token "secret", the given scan roots, the process-wide
// stores (on the test's sandbox) and pool, the given routes (the daemon's own by default) and the
// given home folder (empty: the sandbox's, where HOME points).
struct RouteTestServer {
    explicit RouteTestServer(std::vector<std::string> scanRoots = {}, RouteTable routes = serverRoutes(),
                             std::filesystem::path homeFolder = {});
    Config config;
    ManualTimer timer;
    ProjectIndex index;
    Dispatcher dispatcher;
    KeepAwakeBridge keepAwake;
    ServerContext context;
};

// One session on one in-memory connection, over a server context built from `config`.
class RouteClient {
public:
    explicit RouteClient(const ServerContext& context);
    ~RouteClient();

    // Sends one request and runs the loop until its response is complete or the connection has
    // closed (at most `timeout`).
    Response request(const std::string& method, const std::string& target, const std::string& body = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends without waiting; the caller runs the loop.
    void send(const std::string& method, const std::string& target, const std::string& body = {});
    // Sends these exact bytes without waiting.
    void sendRaw(const std::string& bytes);
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Drops the session (as when the connection goes away); queued loop tasks stay queued.
    void dropSession();

    MemoryConnection& connection() { return *m_connection; }
    ManualLoop& loop() { return *m_loop; }
    std::string token;
    std::string extraHeaders; // raw "Name: value\r\n" lines added to every request

private:
    std::shared_ptr<ManualLoop> m_loop;
    std::unique_ptr<MemoryConnection> m_connection;
    std::shared_ptr<HTTPSession> m_session;
    std::size_t m_consumed = 0;
};

} // namespace tovi::testing

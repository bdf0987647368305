/*
 * Provides an in-process harness for route tests. RouteTestServer builds a config with token
 * "secret", a project index, a dispatcher and a stub keep-awake bridge, and bundles them into the
 * context a session needs. RouteClient feeds request bytes straight to an HTTPSession over a
 * MemoryConnection that captures the output. It then alternates between draining a queued body and
 * running ManualLoop tasks until parseResponse finds a finished answer. ManualLoop is a locked
 * task queue that runs only when the test asks it to.
 */
#include "RouteHarness.hpp"

#include "http/FileRoutes.hpp"
#include "platform/WorkerPool.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tovi::testing {

namespace {

Config testConfig(std::vector<std::string> scanRoots, std::filesystem::path homeFolder)
{
    Config config;
    config.token = "secret";
    config.scanRoots = std::move(scanRoots);
    config.scanDepth = 2;
    // An empty homeFolder falls back to a "home" folder under the sandbox root.
    config.homeFolder = homeFolder.empty() ? (sandboxRoot() / "home").string() : homeFolder.string();
    return config;
}

} // namespace

// The route table is moved into a shared const table, so every session built from this context
// reads the same routes.
RouteTestServer::RouteTestServer(std::vector<std::string> scanRoots, RouteTable routes, std::filesystem::path homeFolder)
    : config(testConfig(std::move(scanRoots), std::move(homeFolder)))
    , index(config, timer)
    , dispatcher(config, testing::SandboxServices::instance().runs().loginShell,
                 testing::SandboxServices::instance().runs().runSupervisor,
                 testing::SandboxServices::instance().runs().environment)
    , keepAwake([] { return false; }, [](bool) {})
    , context{RouteContext{config, index, dispatcher, keepAwake, sandboxStores(),
                           testing::testProcessPools().userInitiated},
              std::make_shared<const RouteTable>(std::move(routes))}
{
}

void ManualLoop::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    // Notifies after the lock is released, so a woken waiter does not block on the mutex again.
    m_wake.notify_all();
}

bool ManualLoop::runOne(std::chrono::milliseconds wait)
{
    std::function<void()> task;
    {
        std::unique_lock lock(m_mutex);
        // The predicate form handles spurious wakeups and returns false only if the queue is still
        // empty when the wait ends.
        if (!m_wake.wait_for(lock, wait, [&] { return !m_tasks.empty(); }))
            return false;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // The task runs outside the lock, so it can post more tasks without deadlocking.
    task();
    return true;
}

std::size_t ManualLoop::runAfterFirstArrives(std::chrono::milliseconds wait)
{
    if (!runOne(wait))
        return 0;
    std::size_t ran = 1;
    // After the first task, only tasks already queued run, with zero wait.
    while (runOne(std::chrono::milliseconds(0)))
        ++ran;
    return ran;
}

std::size_t ManualLoop::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

void MemoryConnection::write(std::string bytes)
{
    // Writes after close are dropped without any report.
    if (m_open)
        output += bytes;
}

void MemoryConnection::writeFrom(std::unique_ptr<BodySource> source, std::function<void(bool)> done)
{
    if (!m_open) {
        // A closed connection refuses a body at once and reports false to done.
        done(false);
        return;
    }
    // The body waits here until drainOnce reads it.
    m_body = Queued{std::move(source), std::move(done)};
}

void MemoryConnection::close()
{
    m_open = false;
    if (m_body) {
        // done is moved out and the body cleared before the call, so a done that writes or closes
        // again finds no queued body.
        auto done = std::move(m_body->done);
        m_body.reset();
        done(false);
    }
}

// Repeating tasks never run on this connection; the returned task only ignores cancel.
std::shared_ptr<RepeatingTask> MemoryConnection::scheduleRepeating(std::chrono::milliseconds, std::chrono::milliseconds,
                                                                   std::function<bool()>)
{
    struct Idle final : RepeatingTask {
        void cancel() override {}
    };
    return std::make_shared<Idle>();
}

bool MemoryConnection::drainOnce()
{
    if (!m_body)
        return false;
    std::string part;
    // Reads at most drainBytes per call; bodyReads records the size of each non-empty part so
    // tests can check how a body was split.
    const BodySource::Status status = m_body->source->read(part, drainBytes);
    if (!part.empty())
        bodyReads.push_back(part.size());
    output += part;
    if (status == BodySource::Status::more)
        return true;
    auto done = std::move(m_body->done);
    m_body.reset();
    // done gets true only for a clean end; any other status that is not more reports false.
    done(status == BodySource::Status::end);
    return true;
}

// Returns the first exact-case match, or an empty string, so an absent header and an empty value
// look the same.
std::string Response::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

std::vector<std::string> Response::headerNames() const
{
    std::vector<std::string> names;
    for (const auto& header : headers)
        names.push_back(header.first);
    return names;
}

nlohmann::json parseBody(const Response& response)
{
    // With exceptions off, bad JSON gives a discarded value, and the failure message shows the
    // status and the raw body.
    nlohmann::json json = nlohmann::json::parse(response.body, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << response.status << " " << response.body;
    return json;
}

std::pair<Response, std::size_t> parseResponse(const std::string& bytes)
{
    // Returns the response and the bytes it used; 0 used means the head has not fully arrived yet.
    Response response;
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return {response, 0};
    std::size_t lineEnd = bytes.find("\r\n");
    const std::string statusLine = bytes.substr(0, lineEnd);
    // The status code is taken as the three characters after the 9-character "HTTP/1.1 " prefix.
    response.status = std::stoi(statusLine.substr(9, 3));
    std::size_t at = lineEnd + 2;
    while (at < headEnd) {
        lineEnd = bytes.find("\r\n", at);
        const std::string line = bytes.substr(at, lineEnd - at);
        const std::size_t colon = line.find(':');
        // The value is everything after the first colon, with one leading space dropped.
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        response.headers.emplace_back(line.substr(0, colon), value);
        at = lineEnd + 2;
    }
    const std::size_t bodyStart = headEnd + 4;
    const std::string length = response.header("content-length");
    // The lookup is exact-case, so only a lowercase content-length is seen; without one the body
    // is empty. For example, a length of 10 with 4 bytes present gives have 4 and complete false.
    const std::size_t want = length.empty() ? 0 : std::stoull(length);
    const std::size_t have = std::min(want, bytes.size() - bodyStart);
    response.body = bytes.substr(bodyStart, have);
    response.complete = have == want;
    return {response, bodyStart + have};
}

RouteClient::RouteClient(const ServerContext& context)
    : token(context.route.config.token)
    , m_loop(std::make_shared<ManualLoop>())
    , m_connection(std::make_unique<MemoryConnection>(m_loop))
    , m_session(std::make_shared<HTTPSession>(context, *m_connection))
{
}

// Drops the session first, while the connection it was given by reference still exists.
RouteClient::~RouteClient() { m_session.reset(); }

void RouteClient::send(const std::string& method, const std::string& target, const std::string& body)
{
    // Every request carries Host, the client's token, extraHeaders verbatim and a Content-Length,
    // even 0 for GET.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: test\r\nAuthorization: Bearer " + token + "\r\n"
                          + extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (!m_session)
        throw std::logic_error("the session was dropped");
    m_session->onBytes(request.data(), request.size());
}

void RouteClient::sendRaw(const std::string& bytes)
{
    if (!m_session)
        throw std::logic_error("the session was dropped");
    m_session->onBytes(bytes.data(), bytes.size());
}

bool RouteClient::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each round drains body bytes first; only when no body is queued does it wait on the loop,
    // for at most 50 ms, so done is checked again often.
    while (!done()) {
        if (m_connection->drainOnce())
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        m_loop->runOne(std::min(left, std::chrono::milliseconds(50)));
    }
    return true;
}

Response RouteClient::request(const std::string& method, const std::string& target, const std::string& body,
                              std::chrono::milliseconds timeout)
{
    send(method, target, body);
    Response response;
    runUntil(
        [&] {
            // Parses from m_consumed, so answers already returned on this connection are skipped.
            auto [parsed, used] = parseResponse(m_connection->output.substr(m_consumed));
            // An incomplete body is accepted once the connection is closed, because no more bytes
            // can arrive.
            if (used == 0 || (!parsed.complete && m_connection->isOpen()))
                return false;
            response = parsed;
            m_consumed += used;
            return true;
        },
        timeout);
    // On timeout the returned Response is the default one, since the lambda never assigned it.
    return response;
}

// After this, send and sendRaw throw logic_error.
void RouteClient::dropSession() { m_session.reset(); }

} // namespace tovi::testing

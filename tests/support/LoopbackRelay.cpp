/*
 * Runs a one-connection-at-a-time HTTP/1.1 recorder on 127.0.0.1. The constructor listens on a
 * kernel-chosen port and starts the accept thread. serve() polls the listener and hands each
 * accepted socket to handle(), which reads one request, answers it and closes the socket. Recorded
 * requests live in m_requests under m_mutex, and m_arrived wakes waitForRequests() each time a
 * connection ends. The destructor raises m_stopping under the same mutex and joins the thread
 * before it closes the listener.
 */
#include "support/LoopbackRelay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace tovi::testing {

LoopbackRelay::LoopbackRelay()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below reads back the port it chose.
    address.sin_port = 0;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0)
        throw std::runtime_error("loopback relay: cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, once m_port and the listener are ready; m_thread is declared last, so every
    // other member exists before serve() runs.
    m_thread = std::thread([this] { serve(); });
}

LoopbackRelay::~LoopbackRelay()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

void LoopbackRelay::serve()
{
    for (;;) {
        pollfd poller{m_listener, POLLIN, 0};
        ::poll(&poller, 1, 100);
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (!(poller.revents & POLLIN))
            continue;
        // Each connection is handled on this thread before the next accept, so requests are
        // recorded in the order they were handled.
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            handle(client);
    }
}

void LoopbackRelay::handle(int client)
{
    std::string input;
    char buffer[4096];
    RecordedRequest request;
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    for (;;) {
        pollfd poller{client, POLLIN, 0};
        // A client that stays silent for 5 seconds ends the read; if its head never completed,
        // nothing is recorded or answered.
        if (::poll(&poller, 1, 5000) <= 0)
            break;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            break;
        input.append(buffer, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos) {
            headEnd = input.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            const std::string head = input.substr(0, headEnd);
            std::size_t lineEnd = head.find("\r\n");
            const std::string requestLine = head.substr(0, lineEnd);
            const std::size_t space = requestLine.find(' ');
            request.method = requestLine.substr(0, space);
            // The target lies between the first and last space: "POST /v1/push HTTP/1.1" gives
            // method "POST" and target "/v1/push".
            request.target = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
            while (lineEnd != std::string::npos) {
                const std::size_t next = head.find("\r\n", lineEnd + 2);
                const std::string line = head.substr(lineEnd + 2,
                                                     next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                    std::string value = line.substr(colon + 1);
                    // Only leading spaces are dropped. A repeated header name keeps its last
                    // value, and a line without a colon is skipped.
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers[name] = value;
                }
                lineEnd = next;
            }
            if (auto found = request.headers.find("content-length"); found != request.headers.end())
                bodyLength = std::stoul(found->second);
        }
        // Stops once the head, its blank line and Content-Length bytes are all in: a head ending
        // at offset 40 with content-length 5 needs 49 bytes. With no Content-Length the body is
        // empty.
        if (input.size() >= headEnd + 4 + bodyLength)
            break;
    }
    if (headEnd != std::string::npos) {
        request.body = input.substr(headEnd + 4, bodyLength);
        const std::string answer =
            "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 2\r\nconnection: close\r\n\r\n{}";
        (void)!::write(client, answer.data(), answer.size());
        std::lock_guard lock(m_mutex);
        // Recorded only after the answer is written, so a test that sees the request knows its
        // reply was already written.
        m_requests.push_back(std::move(request));
    }
    ::close(client);
    // Notified for every connection, recorded or not; waiters recheck the count themselves.
    m_arrived.notify_all();
}

bool LoopbackRelay::waitForRequests(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups and is checked again at the deadline, so the
    // result says whether the count was reached.
    return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

std::vector<RecordedRequest> LoopbackRelay::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace tovi::testing

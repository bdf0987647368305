/*
 * Connects a TCP socket to the loopback interface, reads HTTP/1.1 responses from it for tests, and
 * builds raw GET and POST requests. Every read goes through fill, which waits with poll until a
 * deadline and appends what arrives to m_buffer. The parsers consume from the front of that
 * buffer, so bytes past one response stay there for the next call. m_closed latches once the peer
 * ends the stream, and after that fill always returns false.
 */
#include "support/LoopbackClient.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace tovi::testing {

namespace {

// ASCII-only lowercasing for case-insensitive comparisons; bytes outside A to Z pass through
// unchanged.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return out;
}

} // namespace

// Returns the first header whose name matches case-insensitively, so any later duplicate is not
// seen.
std::optional<std::string> RawResponse::header(std::string_view name) const
{
    for (const auto& [n, v] : headers) {
        if (lower(n) == lower(name))
            return v;
    }
    return std::nullopt;
}

LoopbackClient::LoopbackClient(std::uint16_t port, int receiveBufferBytes, const std::string& fromAddress)
{
    // Ignoring SIGPIPE process-wide makes a write to a closed peer fail with an error instead of
    // ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket failed");
    // Only a positive size is applied; zero or a negative value keeps the system default receive
    // buffer.
    if (receiveBufferBytes > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Binding before connect chooses the source address the server sees; an empty string leaves
    // that choice to the system.
    if (!fromAddress.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, fromAddress.c_str(), &from.sin_addr) != 1
            || ::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(m_fd);
            throw std::runtime_error("bind to " + fromAddress + " failed");
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        throw std::runtime_error("connect failed");
    }
}

LoopbackClient::~LoopbackClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LoopbackClient::send(std::string_view bytes)
{
    // Loops because send may accept only part of the bytes. EINTR retries, and any other error
    // returns false after some bytes may already have gone out.
    while (!bytes.empty()) {
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

void LoopbackClient::shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

// Returns true only when at least one byte was appended. Timeout and poll errors return false
// without closing, while a zero-length or failed recv sets m_closed.
bool LoopbackClient::fill(std::chrono::steady_clock::time_point deadline)
{
    if (m_closed)
        return false;
    for (;;) {
        // The remaining time is truncated to whole milliseconds, so less than one millisecond left
        // counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_buffer.append(buf, std::size_t(n));
        return true;
    }
}

std::optional<RawResponse> LoopbackClient::readHead(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t end;
    // Waits for the blank line that ends the head; on timeout nothing is consumed from the buffer.
    while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(deadline))
            return std::nullopt;
    }
    RawResponse response;
    response.head = m_buffer.substr(0, end + 4);
    response.raw = response.head;
    m_buffer.erase(0, end + 4);
    const std::size_t firstSpace = response.head.find(' ');
    // The status is the three characters after the first space, so "HTTP/1.1 404 Not Found" gives
    // 404.
    response.status = std::stoi(response.head.substr(firstSpace + 1, 3));
    // Header lines begin after the status line; each splits at its first colon, and leading spaces
    // are trimmed from the value.
    std::size_t pos = response.head.find("\r\n") + 2;
    while (pos < end) {
        const std::size_t lineEnd = response.head.find("\r\n", pos);
        const std::string line = response.head.substr(pos, lineEnd - pos);
        const std::size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        response.headers.emplace_back(line.substr(0, colon), value);
        pos = lineEnd + 2;
    }
    return response;
}

std::optional<std::string> LoopbackClient::readChunk(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t lineEnd;
    while ((lineEnd = m_buffer.find("\r\n")) == std::string::npos) {
        if (!fill(deadline))
            return std::nullopt;
    }
    // The size line is hexadecimal, so "1a" means 26, and the loop below waits for lineEnd + 2 +
    // 26 + 2 bytes including the trailing CRLF.
    const std::size_t size = std::stoul(m_buffer.substr(0, lineEnd), nullptr, 16);
    while (m_buffer.size() < lineEnd + 2 + size + 2) {
        if (!fill(deadline))
            return std::nullopt;
    }
    std::string payload = m_buffer.substr(lineEnd + 2, size);
    m_buffer.erase(0, lineEnd + 2 + size + 2);
    return payload;
}

std::optional<RawResponse> LoopbackClient::readResponse(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The head may use the whole timeout, and the body only what remains of the shared deadline.
    auto response = readHead(timeout);
    if (!response)
        return std::nullopt;
    const auto encoding = response->header("transfer-encoding");
    if (encoding && lower(*encoding) == "chunked") {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            auto chunk = readChunk(left);
            // If a chunk misses the deadline, the response is returned with complete still false
            // and the chunks read so far.
            if (!chunk)
                return response;
            // The zero-size chunk ends the body; readChunk has already consumed its closing CRLF.
            if (chunk->empty()) {
                response->complete = true;
                return response;
            }
            response->body += *chunk;
            response->chunks.push_back(*chunk);
        }
    }
    // With no Content-Length the body is empty and the response is complete at once. A body that
    // misses the deadline yields nullopt rather than a partial response.
    const std::size_t length = std::stoul(response->header("content-length").value_or("0"));
    while (m_buffer.size() < length) {
        if (!fill(deadline))
            return std::nullopt;
    }
    response->body = m_buffer.substr(0, length);
    response->raw += response->body;
    response->complete = true;
    m_buffer.erase(0, length);
    return response;
}

std::string LoopbackClient::readUntilClosed(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reads until the peer closes or the deadline passes; the result also includes leftovers from
    // earlier reads.
    while (fill(deadline)) {
    }
    std::string all = std::move(m_buffer);
    m_buffer.clear();
    return all;
}

bool LoopbackClient::waitForClose(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Incoming data is discarded. Returns true only if the peer closed, including a close seen by
    // an earlier read.
    while (fill(deadline))
        m_buffer.clear();
    return m_closed;
}

std::string getRequest(std::string_view target, std::string_view extraHeaders)
{
    // The request ends with one blank line, so each line in extraHeaders must bring its own CRLF.
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extraHeaders) + "\r\n";
}

std::string postRequest(std::string_view target, std::string_view body, std::string_view extraHeaders)
{
    // Content-Length counts the body's bytes.
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size())
           + "\r\n" + std::string(extraHeaders) + "\r\n" + std::string(body);
}

} // namespace tovi::testing

#pragma once
// A small blocking HTTP/1.1 client over a raw loopback socket, for tests that need to see bytes
// exactly as the server wrote them: pipelining, chunked streams, early answers and closes.
#include "support/Patience.hpp"
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::testing {

struct RawResponse {
    int status = 0;
    std::string head; // status line and headers, up to the blank line
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                // de-chunked for chunked responses
    std::vector<std::string> chunks; // chunk payloads as received (chunked only)
    bool complete = false;           // the whole body arrived
    std::string raw;                 // every byte of this response

    std::optional<std::string> header(std::string_view name) const;
};

class LoopbackClient {
public:
    // `fromAddress`: the IPv4 loopback address the client connects from (127.0.0.2 stands in for
    // another host); empty lets the system choose (127.0.0.1).
    explicit LoopbackClient(std::uint16_t port, int receiveBufferBytes = 0, const std::string& fromAddress = {});
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool send(std::string_view bytes); // false when the server has closed or reset
    void shutdownWrite();

    // One response (Content-Length or chunked), nullopt when it did not arrive in time or the
    // connection ended first.
    std::optional<RawResponse> readResponse(std::chrono::milliseconds timeout = kPatience);
    // Reads a chunked response incrementally: the head, then one chunk at a time (empty string for
    // the terminating chunk), nullopt on timeout or close.
    std::optional<RawResponse> readHead(std::chrono::milliseconds timeout = kPatience);
    std::optional<std::string> readChunk(std::chrono::milliseconds timeout = kPatience);
    // Everything until the server closes (or the timeout).
    std::string readUntilClosed(std::chrono::milliseconds timeout = kPatience);
    // True when the server closes the connection within the timeout (bytes it sends are dropped).
    bool waitForClose(std::chrono::milliseconds timeout = kPatience);

    int fd() const { return m_fd; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline); // false on timeout or close
    int m_fd = -1;
    bool m_closed = false;
    std::string m_buffer;
};

// "GET <target> HTTP/1.1" with a Host header, optional extra header lines (each ending in \r\n).
std::string getRequest(std::string_view target, std::string_view extraHeaders = "");
std::string postRequest(std::string_view target, std::string_view body, std::string_view extraHeaders = "");

} // namespace tovi::testing

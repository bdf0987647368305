#pragma once
// A plain HTTP/1.1 client for the pipeline tests: one request per connection to 127.0.0.1, the
// response read whole (content-length) or as an event stream (chunked, until the server closes
// it), with the stream's frames parsed. Every read waits at most 30 s, so a hung server fails the
// test instead of hanging it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovi::testing {

struct SseFrame {
    std::int64_t id = 0;
    std::optional<std::string> event;
    std::string data;
};

struct HttpResult {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;                                         // de-chunked
    std::vector<SseFrame> frames;                             // complete frames of an event stream
    bool streamEnded = false;                                 // the final chunk arrived
    bool closedByServer = false;
    std::string raw; // everything received, for failure messages

    std::optional<std::string> header(const std::string& name) const;
};

class HttpTestClient {
public:
    explicit HttpTestClient(int port)
        : m_port(port)
    {
    }

    // Sends the request and reads until the response is complete (or, for a stream, closed).
    // `stopWhen` may end the read early (the client then closes its side).
    HttpResult send(const std::string& method, const std::string& target, const std::string& token,
                    const std::string& body = "", const std::function<bool(const HttpResult&)>& stopWhen = {}) const;

    HttpResult postRun(const std::string& token, const std::string& body) const
    {
        return send("POST", "/run", token, body);
    }

private:
    int m_port;
};

} // namespace tovi::testing

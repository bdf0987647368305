/*
 * Sends one HTTP/1.1 request over a fresh loopback TCP connection and collects the answer in an
 * HttpResult. send writes the whole request, then polls and reads, and parses the status line and
 * headers once the blank line that ends the head has arrived. After that, each read rebuilds the
 * body from everything received so far. For a chunked answer it de-chunks the body and splits it
 * into event-stream frames; otherwise it stops once content-length bytes are in. The optional
 * stopWhen predicate sees each partial result and can end the read early; the socket is closed
 * before the result is returned.
 */
#include "http/HttpTestClient.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tovi::testing {
namespace {

// Lowercases byte by byte. The unsigned char parameter keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Decodes as much of a chunked body as has arrived. Sets `ended` at the last chunk.
std::string dechunk(const std::string& raw, bool& ended)
{
    // Each call decodes from the start of raw, so the body is rebuilt in full every time and
    // `ended` is reset first.
    std::string body;
    std::size_t at = 0;
    ended = false;
    for (;;) {
        // A size line without its CRLF means that chunk has not fully arrived, so return what is
        // decoded so far.
        const std::size_t lineEnd = raw.find("\r\n", at);
        if (lineEnd == std::string::npos)
            return body;
        // The chunk size is hex, e.g. "1a" is 26 bytes. std::stoul throws std::invalid_argument if
        // the line does not begin with a hex digit.
        const std::size_t size = std::stoul(raw.substr(at, lineEnd - at), nullptr, 16);
        if (size == 0) {
            ended = true;
            return body;
        }
        // Needs the size line's CRLF, the data and the data's trailing CRLF. E.g. for size 5 with
        // the line ending at 3, raw must hold 3+2+5+2 = 12 bytes; otherwise the partial chunk
        // waits for the next call.
        if (raw.size() < lineEnd + 2 + size + 2)
            return body;
        body.append(raw, lineEnd + 2, size);
        // Steps over the data's trailing two bytes without checking that they are CRLF.
        at = lineEnd + 2 + size + 2;
    }
}

// Splits the body into blocks ended by a blank line ("\n\n"); a trailing block without one is left
// until more arrives. Only lines starting exactly with "id: ", "event: " or "data: " are read, a
// repeated field keeps its last line, and a block without an id line yields no frame.
std::vector<SseFrame> parseFrames(const std::string& body)
{
    std::vector<SseFrame> frames;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = body.find("\n\n", at);
        if (end == std::string::npos)
            return frames;
        const std::string block = body.substr(at, end - at);
        at = end + 2;
        SseFrame frame;
        bool any = false;
        std::size_t lineAt = 0;
        // Uses <= so the last line, which has no '\n' after it, is visited too; lineAt then passes
        // block.size() and the loop ends.
        while (lineAt <= block.size()) {
            std::size_t lineEnd = block.find('\n', lineAt);
            if (lineEnd == std::string::npos)
                lineEnd = block.size();
            const std::string line = block.substr(lineAt, lineEnd - lineAt);
            lineAt = lineEnd + 1;
            if (line.starts_with("id: ")) {
                frame.id = std::stoll(line.substr(4));
                any = true;
            } else if (line.starts_with("event: ")) {
                frame.event = line.substr(7);
            } else if (line.starts_with("data: ")) {
                frame.data = line.substr(6);
            }
        }
        if (any)
            frames.push_back(std::move(frame));
    }
}

} // namespace

// Linear and case-insensitive; when a name repeats, the first match wins.
std::optional<std::string> HttpResult::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return std::nullopt;
}

HttpResult HttpTestClient::send(const std::string& method, const std::string& target, const std::string& token,
                                const std::string& body, const std::function<bool(const HttpResult&)>& stopWhen) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    // On failure, closes the descriptor if one was opened and throws, so the caller never gets a
    // partial result.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot connect to the test server");
    }
    // content-type and content-length are sent on every request, with length 0 for an empty body;
    // authorization is sent only for a non-empty token.
    std::string request = method + " " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
    if (!token.empty())
        request += "authorization: Bearer " + token + "\r\n";
    request += "content-type: application/json\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // write may accept fewer bytes than asked, so the loop continues until all are sent. An error
    // or a zero write stops sending, but the read below still runs.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }

    HttpResult result;
    std::string raw;
    std::size_t headEnd = std::string::npos;
    std::optional<std::size_t> contentLength;
    bool chunked = false;
    char buffer[16384];
    for (;;) {
        pollfd poller{fd, POLLIN, 0};
        // A 30 s wait with nothing to read, or a poll error, ends reading with closedByServer left
        // false.
        if (::poll(&poller, 1, 30'000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A zero read (orderly close) or a read error counts as the server closing.
        if (n <= 0) {
            result.closedByServer = true;
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(n));
        // The head is parsed once, on the first read that completes it.
        if (headEnd == std::string::npos) {
            headEnd = raw.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            const std::string head = raw.substr(0, headEnd);
            // Takes the three characters after the first space, e.g. "HTTP/1.1 413 Payload Too
            // Large" gives 413.
            result.status = std::stoi(head.substr(head.find(' ') + 1, 3));
            // Starts at the CRLF ending the status line. Each pass takes the text after lineAt's
            // CRLF up to the next CRLF, or to the end of the head.
            std::size_t lineAt = head.find("\r\n");
            while (lineAt != std::string::npos) {
                const std::size_t next = head.find("\r\n", lineAt + 2);
                const std::string line = head.substr(lineAt + 2,
                                                     next == std::string::npos ? std::string::npos : next - lineAt - 2);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    // Strips leading spaces only; the name keeps its case as sent.
                    value.erase(0, value.find_first_not_of(' '));
                    result.headers.emplace_back(line.substr(0, colon), value);
                }
                lineAt = next;
            }
            if (auto length = result.header("content-length"))
                contentLength = std::stoul(*length);
            chunked = lower(result.header("transfer-encoding").value_or("")) == "chunked";
        }
        // Rederived from every byte after the head on each read, so body and frames always reflect
        // all data received.
        const std::string rest = raw.substr(headEnd + 4);
        // Reaching the last chunk sets streamEnded but does not end the loop. Reading stops on
        // close, on the 30 s wait, or when stopWhen returns true.
        if (chunked) {
            result.body = dechunk(rest, result.streamEnded);
            result.frames = parseFrames(result.body);
        } else {
            result.body = rest;
            // Bytes beyond the announced length, such as a pipelined answer, are cut off. Without
            // content-length, reading goes on until close or the wait runs out.
            if (contentLength && rest.size() >= *contentLength) {
                result.body.resize(*contentLength);
                break;
            }
        }
        if (stopWhen && stopWhen(result))
            break;
    }
    ::close(fd);
    // Keeps the head too, so failure messages show the whole exchange.
    result.raw = std::move(raw);
    return result;
}

} // namespace tovi::testing

#pragma once
// A complete answer as a value: status, headers in the order they are sent, and body. Route
// handlers return one and the connection's handler writes it; the factories below are the only
// places the daemon's usual answers are spelled, so each kind of answer has one set of headers.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/HTTPRequest.hpp"

namespace tovi {

// Compact JSON; "{}" when the value cannot be serialised (invalid UTF-8 is replaced instead).
std::string serializeJSON(const nlohmann::json& payload);

struct HTTPResponse {
    int status = 200;
    HTTPHeaders headers; // must hold "content-length"
    std::string body;

    // Plain UTF-8 text ("content-type", "content-length").
    static HTTPResponse text(int status, std::string_view body);
    // 404 "not found": every path, run, note, session or artifact that is not there.
    static HTTPResponse notFound();
    // JSON that must not be cached ("content-type", "cache-control: no-store", "content-length").
    static HTTPResponse json(int status, const nlohmann::json& payload);
    // Serialised JSON, status 200, headers as json().
    static HTTPResponse jsonData(std::string data);
    // A JSON error ("content-type", "content-length"; no cache header).
    static HTTPResponse errorJSON(int status, const nlohmann::json& payload);
    // Head and body as sent.
    std::string bytes() const;
};

} // namespace tovi

namespace tovi {

// What a route handler gives back: the answer to write now, or kAnswersLater when the handler has
// opened an event stream or handed the answer to work off the loop (which writes it later).
using RouteAnswer = std::optional<HTTPResponse>;
inline constexpr std::nullopt_t kAnswersLater = std::nullopt;

} // namespace tovi

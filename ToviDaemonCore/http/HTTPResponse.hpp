#pragma once
// A complete answer as a value: status, headers in the order they are sent, and body. Route
// handlers return one and the connection's session writes it; the factories below are the only
// places the daemon's usual answers are spelled, so each kind of answer has one set of headers.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/HTTPRequest.hpp"

namespace tovi {

class BodySource;


struct HTTPResponse {
    int status = 200;
    HTTPHeaders headers; // must hold "content-length"
    std::string body;
    // A body pulled from a source as the socket drains (downloads) in place of `body`: the head
    // announces `sourceLength`, and a source that ends short closes the connection.
    std::shared_ptr<BodySource> bodySource;
    std::uint64_t sourceLength = 0;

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
    // Exactly these headers (give "content-length" yourself) and a body.
    static HTTPResponse withHeaders(int status, HTTPHeaders headers, std::string body);
    // Exactly these headers (they must announce `length`), the body pulled from `source`.
    static HTTPResponse streamed(int status, HTTPHeaders headers, std::unique_ptr<BodySource> source, std::uint64_t length);
    // Head and body as sent (a response without a body source).
    std::string bytes() const;
};

} // namespace tovi

/*
 * Builds the daemon's response values, each factory setting content-length from the body's byte
 * count, and serialises a response by putting the head from formatResponseHead before the body.
 */
#include "http/HTTPResponse.hpp"

#include "http/Connection.hpp"
#include "http/ResponseHead.hpp"
#include "platform/JsonText.hpp"

namespace tovi {

HTTPResponse HTTPResponse::text(int status, std::string_view body)
{
    return {status,
            {{"content-type", "text/plain; charset=utf-8"}, {"content-length", std::to_string(body.size())}},
            std::string(body)};
}

HTTPResponse HTTPResponse::notFound() { return text(404, "not found"); }

// Serialised once, so content-length matches the compact bytes that are actually sent.
HTTPResponse HTTPResponse::json(int status, const nlohmann::json& payload)
{
    std::string body = compactJSON(payload);
    const std::string length = std::to_string(body.size());
    return {status,
            {{"content-type", "application/json"}, {"cache-control", "no-store"}, {"content-length", length}},
            std::move(body)};
}

HTTPResponse HTTPResponse::jsonData(std::string data)
{
    const std::string length = std::to_string(data.size());
    return {200,
            {{"content-type", "application/json"}, {"cache-control", "no-store"}, {"content-length", length}},
            std::move(data)};
}

// Same body and length as json(), but without the cache-control header.
HTTPResponse HTTPResponse::errorJSON(int status, const nlohmann::json& payload)
{
    std::string body = compactJSON(payload);
    const std::string length = std::to_string(body.size());
    return {status, {{"content-type", "application/json"}, {"content-length", length}}, std::move(body)};
}

HTTPResponse HTTPResponse::withHeaders(int status, HTTPHeaders headers, std::string body)
{
    return {status, std::move(headers), std::move(body)};
}

// The in-memory body stays empty; only the caller's headers announce the length.
HTTPResponse HTTPResponse::streamed(int status, HTTPHeaders headers, std::unique_ptr<BodySource> source,
                                    std::uint64_t length)
{
    return {status, std::move(headers), {}, std::move(source), length};
}

// Ignores bodySource, so for a streamed response this yields only the head followed by an empty
// body.
std::string HTTPResponse::bytes() const { return formatResponseHead(status, headers) + body; }

} // namespace tovi

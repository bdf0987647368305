#pragma once
// One blocking HTTP POST over libcurl, for the few requests the daemon itself sends to outside
// services. Certificates and host names are always checked; plain http is allowed only to a
// loopback address, and redirects are not followed. The call blocks its thread for up to the
// time-out, so callers run it on a worker pool, never on an event loop.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::httppost {

struct Request {
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::string body;
    std::chrono::seconds timeout{60};
};

// True for an https URL, or an http URL whose host is a loopback address ("localhost",
// 127.0.0.0/8, ::1). Everything else (other schemes, unparsable URLs) is refused.
bool isAllowedUrl(std::string_view url);

// The response status, or nullopt when the URL is refused or the request failed (no
// connection, time-out, certificate error). The response body is read and discarded.
std::optional<long> send(const Request& request);

} // namespace tovi::httppost

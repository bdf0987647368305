#pragma once
// One complete HTTP request as the route handlers see it, and the helpers that split a request
// target. Route matching works on the raw path; only query keys and values are percent-decoded.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

using Query = std::map<std::string, std::string>;

struct HTTPHeader {
    std::string name;
    std::string value;
};
using HTTPHeaders = std::vector<HTTPHeader>;

struct HTTPRequest {
    std::string method;      // as the codec reports it: "GET", "POST", "PUT", ...
    std::string target;      // the raw request target (may hold the token: never log it)
    std::string path;        // target before the first "?", not decoded
    Query query;             // split and percent-decoded
    HTTPHeaders headers;     // in arrival order, names as sent
    std::string body;        // the whole body as bytes
    std::string peerAddress; // the client's IP address as text

    // First value of a header, names compared without regard to case.
    const std::string* header(std::string_view name) const;
    // The body as text: the bytes when they are valid UTF-8, else the empty text.
    std::string bodyText() const;
};

struct SplitURI {
    std::string path;
    Query query;
};

// Path before the first "?"; the rest split at "&" (empty pieces dropped), each piece at its first
// "=", key and value percent-decoded (invalid encodings kept as written, "+" kept), last key wins.
SplitURI splitURI(std::string_view target);

// Percent-decodes a text; nullopt when an escape is malformed or the result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);
// percentDecode, falling back to the raw text (how ids from a path segment are read).
std::string percentDecodedOrRaw(std::string_view text);

} // namespace tovi

#pragma once
// Whether a request presents an accepted token: query "t", else the first "authorization" header
// with an optional "Bearer\s+" prefix (\s as a regular expression reads it, Unicode separators
// included). Compared in constant time; empty tokens never match. The connection's handler applies
// it once per request, when the head is complete. Pure; any thread.
#include <string_view>

#include "config/Config.hpp"
#include "http/HTTPRequest.hpp"

namespace tovi {

class ServerCredentials;

class TokenCheck {
public:
    // Against config.token and config.altToken.
    static bool authorized(const Config& config, const Query& query, const HTTPHeaders& headers);
    // Against the live credentials (what the server applies).
    static bool authorized(const ServerCredentials& credentials, const Query& query, const HTTPHeaders& headers);
};

} // namespace tovi

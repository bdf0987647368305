#pragma once
// The bearer tokens a running server accepts, changeable while it runs: the main token and an
// alternative one (the rendezvous device token). Shared by the server's connections and the
// application that changes them; thread-safe.
#include <mutex>
#include <string>
#include <string_view>

namespace tovi {

class ServerCredentials {
public:
    ServerCredentials(std::string token = {}, std::string altToken = {});

    // An empty main token is ignored (the server never runs without one).
    void setToken(std::string token);
    void setAltToken(std::string altToken);
    std::string token() const;
    std::string altToken() const;

    // True when `presented` equals either token, compared in constant time; an empty token (either
    // side) never matches.
    bool accepts(std::string_view presented) const;

private:
    mutable std::mutex m_mutex;
    std::string m_token;
    std::string m_altToken;
};

} // namespace tovi

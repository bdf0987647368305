#pragma once
// The bearer tokens a running server accepts, changeable while it runs: the main token and an
// alternative one (the rendezvous device token). Shared by the server's connections and the
// application that changes them; thread-safe. A revoked alternative token is remembered by its
// SHA-256 digest and never accepted again, whoever hands it back.
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

class ServerCredentials {
public:
    ServerCredentials(std::string token = {}, std::string altToken = {});

    // An empty main token is ignored (the server never runs without one).
    void setToken(std::string token);
    // A revoked token is refused: the alternative token becomes empty and the answer is false.
    bool setAltToken(std::string altToken);
    std::string token() const;
    std::string altToken() const;

    // At once and together: `token` (not empty) replaces the main token, and the alternative
    // token in place is revoked. Every credential handed out before stops working here.
    void revokeAndReplace(std::string token);
    bool isRevoked(std::string_view token) const;
    // Digests (64 lower-case hex digits) of the revoked tokens, to keep them across restarts.
    std::vector<std::string> revokedDigests() const;
    void addRevokedDigests(const std::vector<std::string>& digests);

    // True when `presented` equals either token, compared in constant time; an empty token (either
    // side) never matches.
    bool accepts(std::string_view presented) const;

    static std::string digest(std::string_view token);

private:
    mutable std::mutex m_mutex;
    std::string m_token;
    std::string m_altToken;
    std::set<std::string> m_revoked; // digests
};

} // namespace tovi

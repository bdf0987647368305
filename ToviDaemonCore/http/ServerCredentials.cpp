/*
 * Holds the main and alternate tokens under one mutex, checks a presented token against both in
 * constant time, and keeps a set of SHA-256 hex digests of revoked alternate tokens. Revoking
 * moves the current alternate's digest into that set and clears the alternate. Setting an
 * alternate, or importing digests, clears any alternate that matches a revoked digest, so a
 * revoked token is not accepted again.
 */
#include "http/ServerCredentials.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

namespace tovi {

namespace {

bool sameSecret(std::string_view presented, const std::string& expected)
{
    // An empty expected secret never matches, so a cleared alternate token accepts nothing;
    // CRYPTO_memcmp takes the same time whichever bytes differ.
    if (expected.empty() || presented.size() != expected.size())
        return false;
    return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

} // namespace

ServerCredentials::ServerCredentials(std::string token, std::string altToken)
    : m_token(std::move(token))
    , m_altToken(std::move(altToken))
{
}

void ServerCredentials::setToken(std::string token)
{
    // An empty main token is ignored and the old one stays.
    if (token.empty())
        return;
    std::lock_guard lock(m_mutex);
    m_token = std::move(token);
}

bool ServerCredentials::setAltToken(std::string altToken)
{
    // Hashed before the lock is taken; an empty alternate just clears it and returns true, while a
    // revoked one clears it and returns false.
    const std::string hash = altToken.empty() ? std::string() : digest(altToken);
    std::lock_guard lock(m_mutex);
    if (!hash.empty() && m_revoked.count(hash)) {
        m_altToken.clear();
        return false;
    }
    m_altToken = std::move(altToken);
    return true;
}

void ServerCredentials::revokeAndReplace(std::string token)
{
    if (token.empty())
        return;
    std::lock_guard lock(m_mutex);
    if (!m_altToken.empty())
        m_revoked.insert(digest(m_altToken));
    m_altToken.clear();
    m_token = std::move(token);
}

bool ServerCredentials::isRevoked(std::string_view token) const
{
    if (token.empty())
        return false;
    const std::string hash = digest(token);
    std::lock_guard lock(m_mutex);
    return m_revoked.count(hash) > 0;
}

std::vector<std::string> ServerCredentials::revokedDigests() const
{
    std::lock_guard lock(m_mutex);
    return {m_revoked.begin(), m_revoked.end()};
}

void ServerCredentials::addRevokedDigests(const std::vector<std::string>& digests)
{
    std::lock_guard lock(m_mutex);
    for (const std::string& hash : digests) {
        // Only 64-character entries, the hex length of a SHA-256 digest, are kept.
        if (hash.size() == 64)
            m_revoked.insert(hash);
    }
    if (!m_altToken.empty() && m_revoked.count(digest(m_altToken)))
        m_altToken.clear();
}

std::string ServerCredentials::digest(std::string_view token)
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(token.data(), token.size(), bytes, &length, EVP_sha256(), nullptr) != 1)
        std::abort(); // no working SHA-256: a revoked token could not be recognised
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    // Two hex characters per byte, so a 32-byte SHA-256 gives 64 lowercase characters; byte 0xA3
    // becomes "a3".
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[bytes[i] >> 4]);
        hex.push_back(kHex[bytes[i] & 0x0F]);
    }
    return hex;
}

std::string ServerCredentials::token() const
{
    std::lock_guard lock(m_mutex);
    return m_token;
}

std::string ServerCredentials::altToken() const
{
    std::lock_guard lock(m_mutex);
    return m_altToken;
}

bool ServerCredentials::accepts(std::string_view presented) const
{
    if (presented.empty())
        return false;
    std::lock_guard lock(m_mutex);
    // Both compared every time, so timing does not tell which one matched.
    const bool main = sameSecret(presented, m_token);
    const bool alt = sameSecret(presented, m_altToken);
    return main || alt;
}

} // namespace tovi

#include "http/ServerCredentials.hpp"

#include <openssl/crypto.h>

namespace tovi {

namespace {

bool sameSecret(std::string_view presented, const std::string& expected)
{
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
    if (token.empty())
        return;
    std::lock_guard lock(m_mutex);
    m_token = std::move(token);
}

void ServerCredentials::setAltToken(std::string altToken)
{
    std::lock_guard lock(m_mutex);
    m_altToken = std::move(altToken);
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

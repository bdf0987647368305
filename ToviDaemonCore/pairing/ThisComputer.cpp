/*
 * Answers for the pairing routes whether an address or Host value means this computer.
 * parseAddress gives one canonical form: IPv4-mapped as IPv4, IPv6 without a zone.
 * normalizedPeerAddress and ownsAddress both use that form, so the strings compare equal.
 * ownsAddress caches the normalised interface addresses for kAddressesMaxAge under m_mutex.
 * admitsHost takes apart a Host value and matches it against IP literals, the host name, that name
 * with ".local", or the advertised name. All system access goes through the injectable Sources.
 */
#include "pairing/ThisComputer.hpp"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <cctype>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace tovi {
namespace {

std::optional<asio::ip::address> parseAddress(std::string_view text)
{
    std::error_code error;
    asio::ip::address address = asio::ip::make_address(std::string(text), error);
    if (error)
        return std::nullopt;
    if (!address.is_v6())
        return address;
    asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
    v6.scope_id(0); // "fe80::1%eth0" is the same host as "fe80::1"
    return v6;
}

std::vector<std::string> systemInterfaceAddresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    // When getifaddrs fails the list is empty, and ownsAddress then accepts only loopback.
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            // ntohl converts the network-order field into the host-order integer that address_v4
            // expects.
            addresses.push_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)).to_string());
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), bytes.begin());
            // Without the scope id: a peer's link-local address arrives with its own zone, if any.
            addresses.push_back(asio::ip::address_v6(bytes).to_string());
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

std::string systemHostName()
{
    char name[256] = {};
    // Passing one byte less than the buffer leaves the last byte zero, so the string is terminated
    // even when the name is cut.
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // Casting to unsigned char keeps std::tolower away from negative values, which it does not
    // accept.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Lower case, without one trailing dot.
std::string comparableName(std::string_view name)
{
    // Only one dot goes, so "mac.." becomes "mac.".
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    return lowered(name);
}

bool isIPv4Literal(std::string_view text)
{
    std::error_code error;
    asio::ip::make_address_v4(std::string(text), error);
    return !error;
}

bool isIPv6Literal(std::string_view text)
{
    std::error_code error;
    asio::ip::make_address_v6(std::string(text), error);
    return !error;
}

} // namespace

std::string normalizedPeerAddress(std::string_view text)
{
    const auto address = parseAddress(text);
    return address ? address->to_string() : std::string(text);
}

ThisComputer::Sources ThisComputer::systemSources()
{
    return Sources{systemInterfaceAddresses, systemHostName, Clock::now};
}

ThisComputer::ThisComputer(Sources sources)
    : m_sources(std::move(sources))
{
}

bool ThisComputer::ownsAddress(std::string_view peerAddress)
{
    const auto address = parseAddress(peerAddress);
    if (!address)
        return false;
    // Loopback is answered without reading the interfaces.
    if (address->is_loopback()) // 127.0.0.0/8 and ::1
        return true;
    const std::string text = address->to_string();
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = m_sources.now();
    // The cache is refreshed when it was never read, when it is 3 s old or more, or when an
    // injected clock reports a time before the last read.
    if (!m_readAt || now - *m_readAt >= kAddressesMaxAge || now < *m_readAt) {
        m_addresses.clear();
        for (const std::string& own : m_sources.interfaceAddresses())
            m_addresses.push_back(normalizedPeerAddress(own));
        m_readAt = now;
    }
    return std::find(m_addresses.begin(), m_addresses.end(), text) != m_addresses.end();
}

bool ThisComputer::admitsHost(std::string_view host) const
{
    if (host.empty())
        return false;
    // Example: "[fe80::1]:8080" leaves ":8080" after the bracket and is admitted as an IPv6
    // literal, while "[::1]x" is refused.
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        return isIPv6Literal(host.substr(1, close - 1));
    }
    // Drops a port, so "mac.local:8080" becomes "mac.local".
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos)
        host = host.substr(0, colon);
    // The dot is removed before the literal check, so "192.168.1.2." passes as IPv4.
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    if (isIPv4Literal(host))
        return true;
    const std::string name = comparableName(host);
    if (name.empty())
        return false;
    // Sources is const and read without the lock. An empty host name leaves only the advertised
    // name to match.
    const std::string own = comparableName(m_sources.hostName ? m_sources.hostName() : std::string());
    // Example: with host name "Studio", the values "studio", "STUDIO.local" and "studio.local."
    // are all admitted.
    if (!own.empty() && (name == own || name == own + ".local"))
        return true;
    // The lock is needed only for m_advertisedName, which setAdvertisedHostName may change from
    // another thread.
    std::lock_guard lock(m_mutex);
    return !m_advertisedName.empty() && name == m_advertisedName;
}

void ThisComputer::setAdvertisedHostName(std::string name)
{
    std::lock_guard lock(m_mutex);
    // The name is stored already lower-cased and without its trailing dot, so admitsHost compares
    // it directly.
    m_advertisedName = comparableName(name);
}

} // namespace tovi

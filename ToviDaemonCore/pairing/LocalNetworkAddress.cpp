/*
 * Decides whether a peer's address text lies in the local network. It parses the text with asio,
 * where a parse error counts as not local, and tests IPv4 against fixed prefix blocks. It tests
 * IPv6 for loopback, link-local and unique-local, and judges an IPv4-mapped address again as IPv4.
 */
#include "pairing/LocalNetworkAddress.hpp"

#include <asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace tovi {
namespace {

bool isLocalV4(const asio::ip::address_v4& address)
{
    const std::uint32_t a = address.to_uint();
    const auto inBlock = [a](std::uint32_t base, int prefix) {
        const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
        return (a & mask) == base;
    };
    return inBlock(0x7F000000, 8)      // 127.0.0.0/8 loopback
           || inBlock(0x0A000000, 8)   // 10.0.0.0/8
           || inBlock(0xAC100000, 12)  // 172.16.0.0/12
           || inBlock(0xC0A80000, 16)  // 192.168.0.0/16
           || inBlock(0x64400000, 10)  // 100.64.0.0/10 shared (carrier-grade NAT)
           || inBlock(0xA9FE0000, 16); // 169.254.0.0/16 link-local
}

bool isLocalV6(const asio::ip::address_v6& address)
{
    if (address.is_v4_mapped())
        return isLocalV4(asio::ip::make_address_v4(asio::ip::v4_mapped, address));
    const auto bytes = address.to_bytes();
    // fe80::/10 means a first byte of 0xFE and the top two bits of the second byte equal to 10
    // (0x80-0xBF). fc00::/7 means a first byte of 0xFC or 0xFD.
    return address.is_loopback() || (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) // fe80::/10 link-local
           || (bytes[0] & 0xFE) == 0xFC;                                            // fc00::/7 unique-local
}

} // namespace

bool isLocalNetworkAddress(std::string_view text)
{
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(std::string(text), error);
    if (error)
        return false;
    return address.is_v4() ? isLocalV4(address.to_v4()) : isLocalV6(address.to_v6());
}

} // namespace tovi

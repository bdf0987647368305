#pragma once
// Which peer addresses count as the local network for LAN pairing: loopback, private IPv4
// (10/8, 172.16/12, 192.168/16), shared address space (100.64/10), link-local (169.254/16,
// fe80::/10) and IPv6 unique-local (fc00::/7). An IPv4-mapped IPv6 address is judged as its IPv4
// address. Text that is not an IP address is not local. Pure functions, any thread.
#include <string_view>

namespace tovi {

bool isLocalNetworkAddress(std::string_view address);

} // namespace tovi

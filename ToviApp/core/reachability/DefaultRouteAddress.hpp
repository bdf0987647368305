#pragma once
// The address phones on this network reach the daemon at when there is no public URL: the IPv4
// address of the interface that carries the default route, read from the kernel's route table
// (/proc/net/route) and the interface list. Reads small files; any thread.
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

namespace tovi::app {

using InterfaceAddressLookup = std::function<std::optional<QString>(const QString& interfaceName)>;

// The interface of the up default route with the lowest metric; absent when there is none.
std::optional<QString> defaultRouteInterface(const std::filesystem::path& routeFile = "/proc/net/route");
// The interface's first IPv4 address (getifaddrs); absent when it has none.
std::optional<QString> interfaceIPv4Address(const QString& interfaceName);
std::optional<QString> defaultRouteIPv4(const std::filesystem::path& routeFile = "/proc/net/route",
                                        const InterfaceAddressLookup& lookup = interfaceIPv4Address);

// The public URL when not empty, else "http://<address>:<port>" with the default route's address,
// or 127.0.0.1 when there is none.
QString phoneReachableURL(const QString& publicURL, int port, const std::optional<QString>& lanAddress);

} // namespace tovi::app

/*
 * Tests how the default-route interface is picked from a route table file laid out like the header
 * below, how its IPv4 address comes from a caller-supplied resolver, and how the URL given to a
 * phone is chosen. Each table is written into the test sandbox under its case name.
 */
#include "core/reachability/DefaultRouteAddress.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tovi::app {
namespace {

constexpr const char* kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Writes the shared header followed by the given rows to a file named after the case and returns
// its path for the reader under test.
std::filesystem::path writeRoutes(const std::string& name, const std::string& rows)
{
    const auto path = tovi::testing::sandboxRoot() / ("route-" + name);
    std::ofstream(path) << kHeader << rows;
    return path;
}

TEST(DefaultRouteAddress, PicksTheUpDefaultRouteWithTheLowestMetric)
{
    struct Case {
        const char* name;
        std::string rows;
        std::optional<QString> want;
    };
    // Destination 00000000 marks a default row; among those with Flags 0003 the lower Metric wins,
    // so eth0 at 100 beats wlan0 at 600, while Flags 0002 counts as down. No such row, unparsable
    // text or a missing file all give nullopt.
    const Case kCases[] = {
        {"one default",
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n",
         QStringLiteral("wlan0")},
        {"lowest metric wins",
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         QStringLiteral("eth0")},
        {"down route ignored", "eth0\t00000000\t0100000A\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", std::nullopt},
        {"no default", "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t000000FF\t0\t0\t0\n", std::nullopt},
        {"garbage", "nonsense\n\n", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultRouteInterface(writeRoutes(c.name, c.rows)), c.want);
    }
    EXPECT_EQ(defaultRouteInterface(tovi::testing::sandboxRoot() / "no-such-route-file"), std::nullopt);
}

TEST(DefaultRouteAddress, AddressComesFromTheRouteInterface)
{
    const auto routes = writeRoutes("lookup", "eth1\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    QString asked;
    // The resolver receives the chosen interface name, and its empty answer passes through as no
    // address.
    const auto address = defaultRouteIPv4(routes, [&](const QString& name) -> std::optional<QString> {
        asked = name;
        return QStringLiteral("10.0.0.7");
    });
    EXPECT_EQ(asked, QStringLiteral("eth1"));
    EXPECT_EQ(address, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(defaultRouteIPv4(routes, [](const QString&) { return std::optional<QString>(); }), std::nullopt);
}

TEST(DefaultRouteAddress, LoopbackInterfaceHasItsAddress)
{
    EXPECT_EQ(interfaceIPv4Address(QStringLiteral("lo")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(interfaceIPv4Address(QStringLiteral("no-such-if0")), std::nullopt);
}

TEST(DefaultRouteAddress, PhoneReachableURL)
{
    EXPECT_EQ(phoneReachableURL(QStringLiteral("https://x.example"), 1, QStringLiteral("10.0.0.1")),
              QStringLiteral("https://x.example"));
    EXPECT_EQ(phoneReachableURL({}, 9876, QStringLiteral("10.0.0.1")), QStringLiteral("http://10.0.0.1:9876"));
    EXPECT_EQ(phoneReachableURL({}, 9876, std::nullopt), QStringLiteral("http://127.0.0.1:9876"));
}

} // namespace
} // namespace tovi::app

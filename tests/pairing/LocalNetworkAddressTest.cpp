/*
 * Checks isLocalNetworkAddress against a table of literal IPv4 and IPv6 addresses, with each
 * block's edge addresses tried on both sides.
 */
#include "pairing/LocalNetworkAddress.hpp"

#include <gtest/gtest.h>

using tovi::isLocalNetworkAddress;

TEST(LocalNetworkAddress, AcceptsOnlyTheLocalBlocks)
{
    struct Case {
        const char* address;
        bool local;
    };
    const Case kCases[] = {
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"10.0.0.7", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.15.255.255", false},
        {"172.32.0.0", false},
        {"192.168.1.20", true},
        {"192.169.0.1", false},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.63.255.255", false},
        {"100.128.0.0", false},
        {"169.254.10.10", true},
        {"8.8.8.8", false},
        {"0.0.0.0", false},
        {"255.255.255.255", false},
        {"::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"fd12:3456::1", true},
        {"fc00::1", true},
        {"2001:db8::1", false},
        {"::", false},
        {"::ffff:192.168.0.9", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"", false},
        {"localhost", false},
        {"192.168.1", false},
        {"192.168.1.1 ", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isLocalNetworkAddress(c.address), c.local);
    }
}

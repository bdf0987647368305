/*
 * Table-driven check of findTunnelURL: each case pairs a text with the URL expected, or none, when
 * the domain is trycloudflare.com.
 */
#include "tunnel/FindTunnelURL.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using tovi::findTunnelURL;

TEST(FindTunnelURL, PicksTheFirstQuickTunnelHost)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> url;
    };
    // Only https hosts with at least one label before the exact, case-sensitive domain count; the
    // match is the longest host that still ends in the domain, without path or query.
    const Case kCases[] = {
        {"boxed", "|  https://a-b_c.trycloudflare.com  |", "https://a-b_c.trycloudflare.com"},
        {"path after the host", "see https://abc.trycloudflare.com/x?y", "https://abc.trycloudflare.com"},
        {"longest host still ending in the domain", "https://abc.trycloudflare.com.trycloudflare.com.evil",
         "https://abc.trycloudflare.com.trycloudflare.com"},
        {"first of two", "https://one.trycloudflare.com https://two.trycloudflare.com", "https://one.trycloudflare.com"},
        {"other hosts are skipped", "https://example.com/docs then https://x.trycloudflare.com",
         "https://x.trycloudflare.com"},
        {"bare domain", "https://trycloudflare.com", std::nullopt},
        {"plain http", "http://abc.trycloudflare.com", std::nullopt},
        {"case matters", "https://abc.TryCloudflare.com", std::nullopt},
        {"unfinished", "https://abc.trycloudflare.co", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findTunnelURL(c.text, "trycloudflare.com"), c.url);
    }
    // The domain argument decides which hosts count, so the trycloudflare host after the first one
    // is ignored.
    EXPECT_EQ(findTunnelURL("https://h.tunnel.test https://h.trycloudflare.com", "tunnel.test"), "https://h.tunnel.test");
}

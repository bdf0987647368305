/*
 * Tests KeepAwakeBridge, which reads and writes the keep-awake flag either through the stored
 * defaults key tovi.keepAwake or through a reader and writer pair. Empty callbacks fall back to
 * the defaults. install swaps in a new pair that every later call uses, and calls through the
 * bridge are serialized, so no two callbacks overlap.
 */
#include "power/KeepAwakeBridge.hpp"
#include "support/TempDefaults.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <thread>

using tovi::KeepAwakeBridge;
using namespace tovi::testing;

TEST(KeepAwakeBridge, DefaultIsOnAndSetEnabledPersists)
{
    TempDefaults d;
    KeepAwakeBridge bridge({}, {}, d.defaults);
    EXPECT_TRUE(bridge.isEnabled());
    bridge.setEnabled(false);
    EXPECT_FALSE(bridge.isEnabled());
    EXPECT_EQ(d.onDisk().at("tovi.keepAwake"), false);
    bridge.setEnabled(true);
    EXPECT_EQ(d.onDisk().at("tovi.keepAwake"), true);
}

TEST(KeepAwakeBridge, StoredValuesReadAsBooleans)
{
    struct Case {
        nlohmann::json stored;
        bool on;
    };
    // Strings are read by their text and not by whether they are empty: "NO" and "0" are off while
    // "YES" and "true" are on. An array reads as off.
    const Case kCases[] = {{false, false}, {true, true},   {0, false},   {1, true},   {"NO", false},
                           {"YES", true},  {"true", true}, {"0", false}, {"", false}, {nlohmann::json::array(), false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stored.dump());
        TempDefaults d;
        d.defaults.set("tovi.keepAwake", c.stored);
        EXPECT_EQ(KeepAwakeBridge::storedFlag(d.defaults), c.on);
    }
}

TEST(KeepAwakeBridge, InstalledCallbacksReplaceTheOldOnes)
{
    TempDefaults d;
    int oldReads = 0;
    std::vector<bool> written;
    // The old reader runs once, for the isEnabled call before install. If setEnabled ever reached
    // the old writer, the test would fail.
    KeepAwakeBridge bridge([&] { return ++oldReads, false; }, [](bool) { FAIL() << "old writer"; }, d.defaults);
    EXPECT_FALSE(bridge.isEnabled());
    bool value = true;
    bridge.install([&] { return value; },
                   [&](bool on) {
                       written.push_back(on);
                       value = on;
                   });
    EXPECT_TRUE(bridge.isEnabled());
    bridge.setEnabled(false);
    EXPECT_FALSE(bridge.isEnabled());
    EXPECT_EQ(oldReads, 1);
    EXPECT_EQ(written, std::vector<bool>{false});
    EXPECT_FALSE(d.defaults.value("tovi.keepAwake")); // the defaults were never touched
}

TEST(KeepAwakeBridge, CallbacksNeverRunAtTheSameTime)
{
    KeepAwakeBridge bridge({}, {});
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Counts the callers inside a callback: a second entrant sees a nonzero count and flags the
    // overlap, and the yield widens the window in which that could happen.
    auto guard = [&] {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::yield();
        inside.fetch_sub(1);
    };
    bridge.install(
        [&] {
            guard();
            return true;
        },
        [&](bool) { guard(); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                t % 2 ? (void)bridge.isEnabled() : bridge.setEnabled(i % 2);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
}

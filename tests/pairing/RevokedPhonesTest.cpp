/*
 * Tests RevokedPhones, a set of install ids kept as a JSON array of strings under one key of a
 * TempDefaults store. The tests cover reading and lookup, revoke and unrevoke writing back the
 * whole deduplicated set, and revokes from several threads.
 */
#include "pairing/RevokedPhones.hpp"
#include "support/TempDefaults.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <thread>

using tovi::RevokedPhones;
using namespace tovi::testing;

TEST(RevokedPhones, StoredValuesThatAreNotAnArrayOfStringsCountAsEmpty)
{
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        std::set<std::string> ids;
    };
    // Anything but an array made only of strings reads as empty, so one non-string entry hides the
    // valid ones too; duplicates collapse in the set.
    const Case kCases[] = {
        {"absent", std::nullopt, {}},
        {"strings", nlohmann::json{"a", "b", "a"}, {"a", "b"}},
        {"empty array", nlohmann::json::array(), {}},
        {"one non-string", nlohmann::json{"a", 1}, {}},
        {"a string", nlohmann::json("a"), {}},
        {"an object", nlohmann::json{{"a", "b"}}, {}},
        {"null", nlohmann::json(nullptr), {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDefaults d;
        if (c.stored)
            d.defaults.set("tovi.revokedInstallIds", *c.stored);
        EXPECT_EQ(RevokedPhones::all(d.defaults), c.ids);
        for (const auto& id : {"a", "b", "c"})
            EXPECT_EQ(RevokedPhones::isRevoked(id, d.defaults), c.ids.count(id) > 0) << id;
    }
}

TEST(RevokedPhones, EmptyIdIsNeverRevokedAndNeverWritten)
{
    TempDefaults d;
    // Even a stored empty string is not reported as revoked.
    d.defaults.set("tovi.revokedInstallIds", nlohmann::json{""});
    EXPECT_FALSE(RevokedPhones::isRevoked("", d.defaults));

    // A non-array value is stored first so that any write by revoke or unrevoke would show; it
    // survives both calls.
    d.defaults.set("tovi.revokedInstallIds", 42);
    RevokedPhones::revoke("", d.defaults);
    RevokedPhones::unrevoke("", d.defaults);
    EXPECT_EQ(d.onDisk().at("tovi.revokedInstallIds"), 42);
}

TEST(RevokedPhones, RevokeAndUnrevokeRewriteTheWholeSet)
{
    TempDefaults d;
    // A value that is not an array reads as empty and is replaced on the first revoke.
    d.defaults.set("tovi.revokedInstallIds", "garbage");
    RevokedPhones::revoke("phone-1", d.defaults);
    EXPECT_EQ(d.onDisk().at("tovi.revokedInstallIds"), nlohmann::json{"phone-1"});
    RevokedPhones::revoke("phone-1", d.defaults);
    RevokedPhones::revoke("phone-2", d.defaults);
    auto stored = d.onDisk().at("tovi.revokedInstallIds").get<std::vector<std::string>>();
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), (std::set<std::string>{"phone-1", "phone-2"}));
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(RevokedPhones::isRevoked("phone-2", d.defaults));
    // Lookup is case-sensitive.
    EXPECT_FALSE(RevokedPhones::isRevoked("Phone-2", d.defaults));

    RevokedPhones::unrevoke("never", d.defaults);
    EXPECT_EQ(RevokedPhones::all(d.defaults), (std::set<std::string>{"phone-1", "phone-2"}));
    // The set is written back even when nothing was removed: a stored duplicate goes.
    d.defaults.set("tovi.revokedInstallIds", nlohmann::json{"phone-2", "phone-1", "phone-2"});
    RevokedPhones::unrevoke("never", d.defaults);
    // The three stored entries come back as two.
    EXPECT_EQ(d.onDisk().at("tovi.revokedInstallIds").size(), 2u);
    RevokedPhones::unrevoke("phone-1", d.defaults);
    EXPECT_EQ(d.onDisk().at("tovi.revokedInstallIds"), nlohmann::json{"phone-2"});
}

TEST(RevokedPhones, ConcurrentRevokesLoseNothing)
{
    TempDefaults d;
    std::vector<std::thread> threads;
    // Four threads add ten distinct ids each; all 40 must be present, so one thread's
    // read-modify-write must not overwrite another's.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                RevokedPhones::revoke("p" + std::to_string(t) + "-" + std::to_string(i), d.defaults);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(RevokedPhones::all(d.defaults).size(), 40u);
}

/*
 * Checks the resolver that picks, from a list of projects, the one a prompt most likely names. The
 * tests cover tokenizing into runs of letters and numbers, whole-word matching with Unicode-aware
 * boundaries, the scores of single projects, ties broken by newest mtime then list order, and
 * confidence as score over twelve capped at one. Each case builds a Project with the project
 * helper and compares resolve's hit, or its absence, with the expected values.
 */
#include "run/Resolver.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using tovi::Project;
using tovi::Resolver;

namespace {

// Builds a project with path "/code/" plus its name; the path is set before name is moved from, so
// the two lines cannot swap.
Project project(std::string name, double mtime = 0, std::optional<std::string> pkg = std::nullopt,
                std::optional<std::string> readme = std::nullopt)
{
    Project p;
    p.path = "/code/" + name;
    p.name = std::move(name);
    p.pkgName = std::move(pkg);
    p.readmeLine = std::move(readme);
    p.mtime = mtime;
    return p;
}

// Any character that is not a letter or number splits, the ideographic comma included; combining
// marks stay inside their token, non-ASCII digits count as numbers, and repeated tokens are all
// kept.
TEST(Resolver, TokenizeSplitsOnAnythingButLettersAndNumbers)
{
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case kCases[] = {
        {"", {}},
        {"photo-sorter", {"photo", "sorter"}},
        {"  a--b  a ", {"a", "b", "a"}},
        {"v2_final", {"v2", "final"}},
        {"日本語のテキスト、です", {"日本語のテキスト", "です"}},
        {"caf\u0065\u0301 bar", {"caf\u0065\u0301", "bar"}},
        {"x\u00b2\u0663", {"x\u00b2\u0663"}}, // superscript two and Arabic-Indic three are numbers
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Resolver::tokenize(c.text), c.tokens);
    }
}

// An empty word never matches. An occurrence next to a letter, number or combining mark is
// rejected, but a later whole-word occurrence still matches, as in "catalog log". A hyphen is a
// boundary, so "über-shop" matches while "éshop" does not.
TEST(Resolver, MatchesWordNeedsBoundariesOnBothSides)
{
    struct Case {
        const char* word;
        const char* text;
        bool matches;
    };
    const Case kCases[] = {
        {"", "anything", false},
        {"log", "log", true},
        {"log", "catalog log rotation", true},
        {"log", "catalog", false},
        {"log", "logs", false},
        {"sorter", "sorters are broken", false},
        {"shop", "fix (shop): cart", true},
        {"shop", "shop2", false},
        {"shop", "über-shop", true},
        {"shop", "éshop", false},
        {"cafe", "cafe\u0301 menu", false}, // a combining mark continues the character
        {"aa", "aaa aa", true},
        {"photo-sorter", "in photo-sorter, fix", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.word) + " in " + c.text);
        EXPECT_EQ(Resolver::matchesWord(c.word, c.text), c.matches);
    }
}

// A single-token name found as a whole word scores 16 ("log", "MyShop"); the substring rule alone
// gives 4 and also applies to a generic name of five letters ("tests") but not to the three-letter
// "abc". A package name adds 8 unless generic, and README words never lift a zero score.
TEST(Resolver, ScoresFollowTheRules)
{
    struct Case {
        const char* label;
        Project project;
        std::string prompt;
        std::int64_t score; // 0: no hit
    };
    const std::string sevenShared = "photo sorter album camera lens flash tripod gallery";
    const Case kCases[] = {
        {"generic name, short generic token", project("API"), "fix the api", 0},
        {"generic name still gets the substring rule", project("tests"), "run the tests", 4},
        {"only one kept token", project("my-cool-app"), "update my cool app", 6},
        {"name, both tokens and the all-tokens bonus", project("Photo-Sorter"), "In photo-sorter, fix the parser", 26},
        {"substring only", project("sorter"), "sorters are broken", 4},
        {"rejected occurrence then a whole word", project("log"), "catalog log rotation", 16},
        {"package name", project("web", 0, std::string("Checkout")), "the checkout page", 8},
        {"generic package name", project("zzz", 0, std::string("api")), "the api", 0},
        {"short name gets no substring rule", project("abc"), "abcdef", 0},
        {"README with one shared word", project("shop", 0, std::nullopt, std::string("Online storefront")),
         "shop storefront fix", 16},
        {"README with two shared words", project("shop", 0, std::nullopt, std::string("Online storefront checkout")),
         "shop storefront checkout fix", 18},
        {"README shared words capped at five",
         project("shop", 0, std::nullopt, std::string("album camera lens flash tripod gallery photo")),
         "shop " + sevenShared, 21},
        {"README counts every occurrence in the prompt", project("shop", 0, std::nullopt, std::string("storefront")),
         "shop storefront storefront", 18},
        {"README never lifts a zero score", project("zzzz", 0, std::nullopt, std::string("album camera lens flash tripod")),
         sevenShared, 0},
        {"case does not matter", project("MyShop"), "MYSHOP is down", 16},
        {"empty prompt", project("shop"), "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        auto hit = Resolver::resolve(c.prompt, {c.project});
        if (c.score == 0) {
            EXPECT_FALSE(hit);
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->score, c.score);
        // Confidence is score divided by 12, capped at 1.0, so 6 gives 0.5 and 16 gives 1.0.
        EXPECT_DOUBLE_EQ(hit->confidence, std::min(static_cast<double>(c.score) / 12.0, 1.0));
        EXPECT_EQ(hit->project, c.project);
    }
}

// The prompt holds "gamm", which is not "gamma", so gamma misses the whole-word rule.
TEST(Resolver, BestScoreThenNewestThenListOrderWins)
{
    const std::vector<Project> projects = {
        project("alpha", 100),
        project("beta", 300),
        project("gamma", 200),
        project("beta-two", 50),
    };
    // beta (10 + 6) beats alpha (16) on time; gamma scores less.
    auto hit = Resolver::resolve("alpha beta gamm", projects);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->project.name, "beta");

    // Equal scores and equal mtimes fall back to list order, so "one" wins although "two" comes
    // first in the prompt.
    const std::vector<Project> sameTime = {project("one", 5), project("two", 5)};
    hit = Resolver::resolve("two one", sameTime);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->project.name, "one");

    // No matching project, or an empty list, gives no hit.
    EXPECT_FALSE(Resolver::resolve("nothing here", projects));
    EXPECT_FALSE(Resolver::resolve("alpha", {}));
}

TEST(Resolver, ConfidenceIsScoreOverTwelveCappedAtOne)
{
    // 16 over 12 is capped at exactly 1.0; 6 over 12 is exactly 0.5, so plain equality holds.
    auto hit = Resolver::resolve("sorter", {project("sorter")});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->score, 16);
    EXPECT_EQ(hit->confidence, 1.0);
    hit = Resolver::resolve("my cool app", {project("my-cool-app")});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->confidence, 0.5);
}

// The set holds exactly 30 names; the loop samples a few of them.
TEST(Resolver, GenericNamesAreTheThirtyFolderNames)
{
    const auto& names = Resolver::genericNames();
    EXPECT_EQ(names.size(), 30u);
    for (const char* name : {"app", "src", "main", "examples", "utils", "config"})
        EXPECT_TRUE(names.contains(name)) << name;
}

} // namespace

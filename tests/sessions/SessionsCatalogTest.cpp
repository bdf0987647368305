/*
 * Tests for listing sessions with SessionsCatalog::enumerate, for the SessionsCache that lets a
 * listing skip rereading unchanged logs, and for the text helpers that derive titles and project
 * names. The Catalog fixture copies the fixture logs and pins their modification times, which
 * fixes the newest-first order. It also keeps a cache object that restart() replaces, as a new
 * process would when reading the same cache file. The cache tests combine logReadsForTesting with
 * deleting the cache file: that shows whether a listing reread any log and whether it wrote the
 * cache again. The remaining tests build logs inline to probe the message count, the head limits
 * and the title rules.
 */
#include "sessions/SessionsCatalog.hpp"
#include "platform/Text.hpp"
#include "store/Deliverables.hpp"
#include "support/TestEnvironment.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using tovi::SessionsCache;
using tovi::SessionsCatalog;
using tovi::SessionSummary;
namespace fs = std::filesystem;
using namespace tovi::testing;

namespace {

// The folder names of the three fixture projects, then the ids of their four logs.
constexpr const char* kMyApp = "-home-user-code-myapp";
constexpr const char* kWorktree = "-home-user-Tovi-worktrees-myrepo-3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b";
constexpr const char* kOther = "-home-user-code-other";
constexpr const char* kLoginBug = "0b6f1f4e-8f5e-4c36-9d59-1a2b3c4d5e6f";
constexpr const char* kDarkMode = "5c1e0a77-2d3f-4b8a-8c9d-0e1f2a3b4c5d";
constexpr const char* kParser = "7d9e8f6a-1b2c-4d3e-8f4a-5b6c7d8e9f0a";
constexpr const char* kNoTitle = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// Sets both the access and modification times to ms milliseconds since the epoch. For example,
// 1'700'000'001'500 gives 1700000001 seconds and 500000000 nanoseconds. A failed ASSERT here only
// returns from this helper.
void setMtime(const fs::path& path, std::int64_t ms)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A copy of the fixture logs with fixed modification times, and a cache of its own.
struct Catalog {
    TempDir dir;
    fs::path root = dir / "projects";
    fs::path cacheFile = dir / "data" / "sessions-cache.json";
    // The cache is held by pointer so that restart() can swap in a fresh object that reads the
    // same file.
    std::unique_ptr<SessionsCache> cache = std::make_unique<SessionsCache>(cacheFile);

    Catalog()
    {
        fs::copy(fixturePath("sessions/projects"), root, fs::copy_options::recursive);
        setMtime(log(kMyApp, kLoginBug), 1'700'000'004'000);
        setMtime(log(kMyApp, kDarkMode), 1'700'000'003'000);
        setMtime(log(kWorktree, kParser), 1'700'000'002'000);
        setMtime(log(kOther, kNoTitle), 1'700'000'001'500);
    }
    fs::path log(const char* folder, const char* id) const { return root / folder / (std::string(id) + ".jsonl"); }
    // The default limit of 50 is above the fixture's four logs, so nothing is cut.
    std::vector<SessionSummary> list(std::int64_t limit = 50) { return SessionsCatalog::enumerate(limit, *cache, root); }
    // A fresh cache object, as after a restart, reading the same file.
    void restart() { cache = std::make_unique<SessionsCache>(cacheFile); }
};

// A linear search by id. The returned pointer points into the list, so it is valid only while that
// list lives.
const SessionSummary* find(const std::vector<SessionSummary>& list, const std::string& id)
{
    for (const auto& s : list)
        if (s.id == id)
            return &s;
    return nullptr;
}

} // namespace

TEST(SessionsList, SummarisesFixtureLogsNewestFirst)
{
    Catalog c;
    auto list = c.list();
    ASSERT_EQ(list.size(), 4u);
    // Entries are newest first by modification time. A title falls back to the project name when
    // none is found, so kNoTitle is titled 'other'. The worktree project is cleaned to 'myrepo',
    // and gitBranch is empty where the log names none.
    const std::vector<SessionSummary> expected = {
        {kLoginBug, "/home/user/code/myapp", "myapp", "Fix the login bug in auth.ts", 1'700'000'004'000, 9, "main"},
        {kDarkMode, "/home/user/code/myapp", "myapp", "Add a dark mode toggle to the settings screen", 1'700'000'003'000, 3,
         "main"},
        {kParser, "/home/user/Tovi/worktrees/myrepo-3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b", "myrepo", "Parser cleanup",
         1'700'000'002'000, 3, std::nullopt},
        {kNoTitle, "/home/user/code/other", "other", "other", 1'700'000'001'500, 4, std::nullopt},
    };
    EXPECT_EQ(list, expected);
}

TEST(SessionsList, JsonObjectHasBranchOnlyWhenKnown)
{
    SessionSummary withBranch{"id", "/c", "p", "t", 5, 7, "main"};
    EXPECT_EQ(withBranch.jsonObject(), nlohmann::json::parse(R"({"id":"id","cwd":"/c","project":"p","title":"t",
        "lastModified":5,"messageCount":7,"gitBranch":"main"})"));
    SessionSummary without{"id", "/c", "p", "t", 5, 7, std::nullopt};
    // An unknown branch leaves the key out entirely, rather than writing null.
    EXPECT_FALSE(without.jsonObject().contains("gitBranch"));
}

TEST(SessionsList, LimitCutsAfterSortingButCacheStillWritten)
{
    Catalog c;
    // The limit is applied after sorting, so the two newest logs come back.
    auto two = c.list(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, kLoginBug);
    EXPECT_EQ(two[1].id, kDarkMode);
    // With the cache file gone and a fresh cache object, limits of 0 and -5 return empty lists.
    // Every log is still summarised, and all four entries are written.
    fs::remove(c.cacheFile);
    c.restart();
    EXPECT_TRUE(c.list(0).empty());
    EXPECT_TRUE(c.list(-5).empty());
    EXPECT_TRUE(fs::exists(c.cacheFile));
    EXPECT_EQ(c.cache->size(), 4u);
}

TEST(SessionsList, NoProjectsFolderGivesEmptyListAndNoCacheFile)
{
    TempDir dir;
    SessionsCache cache(dir / "cache.json");
    // A missing projects root lists nothing and creates no cache file.
    EXPECT_TRUE(SessionsCatalog::enumerate(50, cache, dir / "missing").empty());
    EXPECT_FALSE(fs::exists(dir / "cache.json"));
}

TEST(SessionsList, EqualTimesKeepListingOrder)
{
    Catalog c;
    // All myapp logs get the same time, so their place in the list must follow the folder's
    // listing order; the sort keeps equal entries in order.
    for (const auto& entry : fs::directory_iterator(c.root / kMyApp))
        setMtime(entry.path(), 1'700'000'009'000);
    std::vector<std::string> listingOrder;
    for (const auto& entry : fs::directory_iterator(c.root / kMyApp))
        listingOrder.push_back(entry.path().stem().string());
    auto list = c.list();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ((std::vector<std::string>{list[0].id, list[1].id}), listingOrder);
}

TEST(SessionsList, SkipsOtherExtensionsNestedFoldersAndFifos)
{
    Catalog c;
    // Only '<id>.jsonl' regular files directly inside a project folder count. The .json file, the
    // bare '.jsonl' with an empty stem, the nested log, the log directly under the root and the
    // FIFO are all skipped, leaving the four fixture logs.
    writeFile(c.root / kOther / "notes.json", "{}\n");
    writeFile(c.root / kOther / ".jsonl", "{}\n");
    writeFile(c.root / kOther / "deeper" / "x.jsonl", "{}\n");
    writeFile(c.root / "loose.jsonl", "{}\n");
    ASSERT_EQ(::mkfifo((c.root / kOther / "pipe.jsonl").c_str(), 0600), 0);
    auto list = c.list(); // a FIFO must not block the listing
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(find(list, "pipe"), nullptr);
}

TEST(SessionsCache, SecondListingReadsNoUnchangedLogAndWritesNothing)
{
    Catalog c;
    auto first = c.list();
    ASSERT_TRUE(fs::exists(c.cacheFile));
    // The cache file is deleted after the first listing, so its reappearance would show that the
    // second listing wrote the cache.
    fs::remove(c.cacheFile);
    const auto reads = SessionsCatalog::logReadsForTesting();
    auto second = c.list();
    // An unchanged read counter means the second listing took every summary from the cache.
    EXPECT_EQ(SessionsCatalog::logReadsForTesting(), reads);
    EXPECT_EQ(second, first);
    EXPECT_FALSE(fs::exists(c.cacheFile));
}

TEST(SessionsCache, PersistedCacheIsReusedAfterRestart)
{
    Catalog c;
    auto first = c.list();
    const auto bytes = readFile(c.cacheFile);
    auto json = nlohmann::json::parse(bytes);
    // The cache file is compact JSON on one line. Its keys are log paths, and the branch key is
    // present only when a branch is known.
    EXPECT_EQ(bytes.find('\n'), std::string::npos); // compact
    auto entry = json.at(c.log(kMyApp, kLoginBug).string());
    EXPECT_EQ(entry.at("recordCount"), 9);
    EXPECT_EQ(entry.at("gitBranch"), "main");
    EXPECT_FALSE(json.at(c.log(kOther, kNoTitle).string()).contains("gitBranch"));

    c.restart();
    // The fresh cache object loads the persisted file, and the listing matches the first one
    // without reading any log.
    const auto reads = SessionsCatalog::logReadsForTesting();
    EXPECT_EQ(c.list(), first);
    EXPECT_EQ(SessionsCatalog::logReadsForTesting(), reads);
}

TEST(SessionsCache, GrownLogIsCountedFromItsOldEndAndKeepsItsTitle)
{
    Catalog c;
    const fs::path log = c.log(kMyApp, kLoginBug);
    c.list();
    // Rewrite the counted part with a different number of line feeds: a log counted again from its
    // start would show it.
    std::string bytes = readFile(log);
    // Line feeds replace commas only within the first 200 bytes, so the length stays the same and
    // the old size still marks where counting resumes.
    std::replace(bytes.begin(), bytes.begin() + 200, ',', '\n');
    bytes += R"({"type":"custom-title","customTitle":"Renamed later","sessionId":"x"})"
             "\n"
             R"({"type":"user","message":{"role":"user","content":"more"}})"
             "\n"
             R"({"type":"assistant","message":{"role":"assistant","content":"ok"}})"
             "\n";
    writeFile(log, bytes);
    setMtime(log, 1'700'000'005'000);
    const auto reads = SessionsCatalog::logReadsForTesting();
    auto list = c.list();
    // Exactly one log read: the grown log, and no other.
    EXPECT_EQ(SessionsCatalog::logReadsForTesting(), reads + 1);
    const SessionSummary* s = find(list, kLoginBug);
    ASSERT_NE(s, nullptr);
    // The 9 cached records plus the 3 appended lines give 12. Counting from the start would have
    // added the extra line feeds put into the first 200 bytes.
    EXPECT_EQ(s->messageCount, 12);
    // The title stays the one from the cached head, so the appended custom-title record does not
    // rename the session.
    EXPECT_EQ(s->title, "Fix the login bug in auth.ts");
    EXPECT_EQ(s->lastModified, 1'700'000'005'000);
}

TEST(SessionsCache, ShrunkLogIsSummarisedAgain)
{
    Catalog c;
    const fs::path log = c.log(kMyApp, kLoginBug);
    c.list();
    // The new log is smaller than its cached size, so it is summarised from scratch. The cwd,
    // branch, project and title all come from the single new record.
    writeFile(log, R"({"cwd":"/srv/newplace","gitBranch":"dev","type":"user","message":{"content":"Short one"}})"
                   "\n");
    auto list = c.list();
    auto s = find(list, kLoginBug);
    ASSERT_NE(s, nullptr);
    // lastModified is taken from the listing itself, since writeFile gave the log a new, unpinned
    // time.
    EXPECT_EQ(*s, (SessionSummary{kLoginBug, "/srv/newplace", "newplace", "Short one", s->lastModified, 1, "dev"}));
}

TEST(SessionsCache, DeletedLogLeavesTheCache)
{
    Catalog c;
    c.list();
    fs::remove(c.log(kOther, kNoTitle));
    fs::remove(c.cacheFile);
    EXPECT_EQ(c.list().size(), 3u);
    ASSERT_TRUE(fs::exists(c.cacheFile)); // rewritten because an entry was dropped
    // The deleted log's path is no longer a key in the rewritten cache file.
    EXPECT_FALSE(nlohmann::json::parse(readFile(c.cacheFile)).contains(c.log(kOther, kNoTitle).string()));
}

TEST(SessionsCache, LogSeenButUnreadableKeepsItsEntry)
{
    Catalog c;
    const fs::path log = c.log(kOther, kNoTitle);
    c.list();
    const std::string bytes = readFile(log);
    fs::remove(log);
    fs::create_symlink(c.dir / "nowhere.jsonl", log); // still listed by name, but has no attributes
    fs::remove(c.cacheFile);
    // A dangling symlink is left out of the listing, but its cache entry is kept.
    EXPECT_EQ(find(c.list(), kNoTitle), nullptr);
    EXPECT_FALSE(fs::exists(c.cacheFile)); // nothing dropped, nothing changed
    EXPECT_TRUE(c.cache->get(log.string()));

    fs::remove(log);
    // The log comes back with its old bytes, and the listing reuses the kept entry, count of 4
    // included, without reading the log.
    writeFile(log, bytes);
    const auto reads = SessionsCatalog::logReadsForTesting();
    auto list = c.list();
    const SessionSummary* back = find(list, kNoTitle);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->messageCount, 4);
    EXPECT_EQ(SessionsCatalog::logReadsForTesting(), reads); // listed from the kept entry
}

TEST(SessionsCache, UnreadableOrIllFittingCacheFileStartsEmpty)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string path = "/x/y.jsonl";
    // The bad inputs are text that is not JSON, JSON that is not an object, an entry missing its
    // title, and a size given as a string. Each leaves the cache empty after load.
    const Case kCases[] = {
        {"not json", "{nope"},
        {"not an object", "[]"},
        {"missing title", R"({"/x/y.jsonl":{"size":1,"mtimeMs":1,"recordCount":1,"cwd":"/","project":"p"}})"},
        {"size as text", R"({"/x/y.jsonl":{"size":"1","mtimeMs":1,"recordCount":1,"cwd":"/","project":"p","title":"t"}})"},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        writeFile(dir / "c.json", k.bytes);
        SessionsCache cache(dir / "c.json");
        cache.load();
        EXPECT_EQ(cache.size(), 0u);
    }
    TempDir dir;
    writeFile(dir / "c.json",
              R"({"/x/y.jsonl":{"size":1,"mtimeMs":2,"recordCount":3,"cwd":"/","project":"p","title":"t"}})");
    SessionsCache cache(dir / "c.json");
    cache.load();
    // A well-formed entry without gitBranch loads with no branch. The fields follow the order
    // size, mtimeMs, recordCount, cwd, project, title.
    EXPECT_EQ(cache.get(path), (SessionsCache::Entry{1, 2, 3, "/", "p", "t", std::nullopt}));
}

TEST(SessionsCache, NegativeCachedSizeIsSummarisedAgain)
{
    Catalog c;
    const fs::path log = c.log(kMyApp, kLoginBug);
    // A cache entry with a negative size is written by hand. After restart, the listing summarises
    // the log again and replaces the bogus count and title with the log's real ones.
    writeFile(c.cacheFile, nlohmann::json{{log.string(),
                                           {{"size", -40},
                                            {"mtimeMs", 0},
                                            {"recordCount", 1000},
                                            {"cwd", "/bogus"},
                                            {"project", "bogus"},
                                            {"title", "bogus"}}}}
                               .dump());
    c.restart();
    auto list = c.list();
    auto s = find(list, kLoginBug);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->messageCount, 9);
    EXPECT_EQ(s->title, "Fix the login bug in auth.ts");
}

TEST(SessionsList, MessageCountIsEveryLineFeedInLargeLogs)
{
    TempDir dir;
    const fs::path log = dir / "projects" / "-srv-big" / "big.jsonl";
    // Spans several 1 MiB reads; lines of every kind, blank ones included, last one unterminated.
    std::string bytes = R"({"cwd":"/srv/big","gitBranch":"main","type":"user","message":{"content":"Big one"}})"
                        "\n";
    // The count starts at 1 for the first record and rises with each appended line, blank ones
    // included. The unterminated tail adds no line feed, so the expected count equals the line
    // feeds in the file.
    std::int64_t lineFeeds = 1;
    for (int i = 0; bytes.size() < 3 * (1 << 20) + 12345; ++i) {
        bytes += i % 7 == 0 ? "\n" : std::string(static_cast<std::size_t>(100 + i % 300), 'x') + "\n";
        ++lineFeeds;
    }
    bytes += "unterminated";
    writeFile(log, bytes);
    SessionsCache cache(dir / "cache.json");
    auto list = SessionsCatalog::enumerate(5, cache, dir / "projects");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].messageCount, lineFeeds);
    EXPECT_EQ(list[0].title, "Big one");
}

TEST(SessionsHead, TitleComesFromWithinTheFirstEightyLines)
{
    // Builds a first assistant record, then fillerLines progress records each followed by a blank
    // line, then the user record that should supply the title.
    auto head = [](std::size_t fillerLines) {
        std::string bytes = R"({"cwd":"/srv/p","gitBranch":"main","type":"assistant","message":{"content":"hi"}})"
                            "\n";
        for (std::size_t i = 0; i < fillerLines; ++i)
            bytes += R"({"type":"progress"})"
                     "\n\n"; // blank lines do not count toward the 80
        bytes += R"({"type":"user","message":{"content":"Late question"}})"
                 "\n";
        return bytes;
    };
    // With 78 fillers the user record is the 80th non-blank line and gives the title. With 79 it
    // is the 81st, so the title falls back to the project name 'p'.
    for (auto [filler, title] : {std::pair{78u, "Late question"}, std::pair{79u, "p"}}) {
        SCOPED_TRACE(filler);
        TempDir dir;
        writeFile(dir / "projects" / "-srv-p" / "s.jsonl", head(filler));
        SessionsCache cache(dir / "cache.json");
        auto list = SessionsCatalog::enumerate(5, cache, dir / "projects");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].title, title);
    }
}

TEST(SessionsHead, HeadIsAtMostHalfAMebibyte)
{
    TempDir dir;
    std::string bytes = R"({"cwd":"/srv/p","type":"assistant","message":{"content":"hi"}})"
                        "\n";
    // The padding record of about 600 KiB pushes the user record past the half-MiB head, so the
    // title falls back to 'p'. The count is still 3, because counting covers the whole file.
    bytes += R"({"type":"progress","pad":")" + std::string(600 * 1024, 'x') + "\"}\n";
    bytes += R"({"type":"user","message":{"content":"Too far"}})"
             "\n";
    writeFile(dir / "projects" / "-srv-p" / "s.jsonl", bytes);
    SessionsCache cache(dir / "cache.json");
    auto list = SessionsCatalog::enumerate(5, cache, dir / "projects");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, "p");
    EXPECT_EQ(list[0].messageCount, 3);
}

TEST(SessionsHead, FirstBranchHeadMeansNoBranch)
{
    TempDir dir;
    // The first record's branch is HEAD, which yields no branch even though a later record names
    // main. The title still comes from the user record.
    writeFile(dir / "projects" / "-srv-p" / "s.jsonl",
              R"({"gitBranch":"HEAD","type":"summary"})"
              "\n"
              R"({"cwd":"/srv/p","gitBranch":"main","type":"user","message":{"content":"Q"}})"
              "\n");
    SessionsCache cache(dir / "cache.json");
    auto list = SessionsCatalog::enumerate(5, cache, dir / "projects");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].gitBranch, std::nullopt);
    EXPECT_EQ(list[0].title, "Q");
}

TEST(SessionText, FirstUserTitle)
{
    const std::string hundred(100, 'a');
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one character
    std::string eightyFamilies, ninetyFamilies;
    for (int i = 0; i < 80; ++i)
        eightyFamilies += family;
    ninetyFamilies = eightyFamilies;
    for (int i = 0; i < 10; ++i)
        ninetyFamilies += family;
    struct Case {
        const char* name;
        nlohmann::json content;
        std::optional<std::string> title;
    };
    // The title is the first non-empty line, trimmed, and a lone '\r' also ends a line. Past 80
    // characters, it becomes 79 characters plus an ellipsis, counted as graphemes and not bytes.
    // Text blocks are joined by line feeds first, so 'A' is the first line. Markup, a caveat, or
    // the deliverables sentence anywhere in the text gives no title, as do missing or numeric
    // content.
    const Case kCases[] = {
        {"plain", "Hello there", "Hello there"},
        {"first non-empty line, trimmed", " \n\t  First line \t\r\nsecond", "First line"},
        {"carriage return ends the line", "One\rTwo", "One"},
        {"100 characters", hundred, std::string(79, 'a') + "\u2026"},
        {"80 characters stay", std::string(80, 'b'), std::string(80, 'b')},
        {"characters, not bytes", eightyFamilies, eightyFamilies},
        {"long in characters", ninetyFamilies, tovi::text::graphemePrefix(ninetyFamilies, 79) + "\u2026"},
        {"blocks joined",
         nlohmann::json::parse(
             R"([{"type":"text","text":"A"},{"type":"tool_result","content":"x"},{"type":"text","text":"B"}])"),
         "A"},
        {"only white space", " \n ", std::nullopt},
        {"markup", "<command-name>/x</command-name>", std::nullopt},
        {"caveat", "Caveat: generated", std::nullopt},
        {"deliverables anywhere", "Please do X.\n\n" + std::string(tovi::kDeliverablesSentence) + " at /tmp", std::nullopt},
        {"no content", nullptr, std::nullopt},
        {"number content", 5, std::nullopt},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        nlohmann::json record = {{"type", "user"}, {"message", nlohmann::json::object()}};
        // For the null case the message is left with no content member at all.
        if (!k.content.is_null())
            record["message"]["content"] = k.content;
        EXPECT_EQ(SessionsCatalog::firstUserTitle(record), k.title);
    }
    // A message that is a string and not an object gives no title.
    EXPECT_EQ(SessionsCatalog::firstUserTitle(nlohmann::json{{"type", "user"}, {"message", "text"}}), std::nullopt);
}

TEST(SessionText, MetaText)
{
    struct Case {
        std::string text;
        bool meta;
    };
    // A '<' counts as markup when followed by a letter of any script, '/', '!' or '?'; after a
    // space, a digit or nothing, it does not. 'Caveat:' must match case, and a combining mark
    // right after the colon defeats it. The fixed openings also match with the typographic
    // apostrophe or an en dash. The deliverables sentence counts anywhere, but a paraphrase of it
    // does not.
    const Case kCases[] = {
        {"<command-name>", true},
        {"<Ω tag", true},
        {"</closing>", true},
        {"<!-- comment -->", true},
        {"<?xml", true},
        {"< spaced", false},
        {"<3 you", false},
        {"<", false},
        {"Caveat: text", true},
        {"caveat: text", false},
        {"Caveat:\u0301 combined", false},
        {"This session is being continued from a previous conversation", true},
        {"[Request interrupted by user]", true},
        {"You're receiving a short question", true},
        {"You\u2019re receiving a short question", true},
        {"Generate a 2-4 word title for", true},
        {"Generate a 2\u20134 word title for", true},
        {"Generate a 3-4 word title", false},
        {"x " + std::string(tovi::kDeliverablesSentence), true},
        {"Deliverables: a per-run folder", false},
        {"An ordinary question?", false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(SessionsCatalog::isMetaText(k.text), k.meta);
    }
}

TEST(SessionText, ExtractText)
{
    struct Case {
        const char* json;
        const char* text;
    };
    // A string comes back unchanged. In an array, the string texts of text blocks are joined by
    // '\n', and other block types or non-string texts are skipped. Any element that is not an
    // object empties the result, as do an empty array, a number and an object.
    const Case kCases[] = {
        {R"("as is \n ")", "as is \n "},
        {R"([{"type":"text","text":"a"},{"type":"text","text":"b"}])", "a\nb"},
        {R"([{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":5}])", "a"},
        {R"([{"type":"text","text":"a"},"loose"])", ""},
        {R"([])", ""},
        {R"(12)", ""},
        {R"({"text":"x"})", ""},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.json);
        auto json = nlohmann::json::parse(k.json);
        EXPECT_EQ(SessionsCatalog::extractText(&json), k.text);
    }
    EXPECT_EQ(SessionsCatalog::extractText(nullptr), "");
}

TEST(SessionText, ProjectNames)
{
    struct Case {
        const char* cwd;
        const char* dirName;
        const char* project;
    };
    // The project is the last cwd component, with a dash-joined hex worktree suffix removed, as in
    // 'repo-deadbeef'. A last component that is itself a hex id falls back to its parent.
    // 'app-beta' and the 1234567 digit run are kept. When the cwd gives nothing usable, the folder
    // name's last dash piece is used, or 'session' when that piece is also a hex id.
    const Case kCases[] = {
        {"/home/u/code/app", "-home-u-code-app", "app"},
        {"/home/u/Tovi/worktrees/repo-3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b", "x", "repo"},
        {"/home/u/Tovi/worktrees/repo-deadbeef", "x", "repo"},
        {"/home/u/app/0123456789ab", "x", "app"},
        {"/home/u/app/3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b", "x", "app"},
        {"/home/u/app-beta", "x", "app-beta"},
        {"/home/u/my-feature-1234567", "x", "my-feature-1234567"},
        {"/0123456789abcdef", "-srv-site", "site"},
        {"/", "plainname", "plainname"},
        {"/0123456789abcdef", "-0123456789ab", "session"},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.cwd);
        EXPECT_EQ(SessionsCatalog::cleanProject(k.cwd, k.dirName), k.project);
    }
}

/*
 * Tests the session and index routes through a RouteTestServer driven in-process by a RouteClient.
 * SessionRoutesTest gives each test its own home folder, whose .claude/projects folder holds the
 * JSONL session logs that writeSession makes. IndexRoutesTest seeds a scan root with two project
 * folders. The tests check how /sessions reads its limit, that a transcript is found by a
 * percent-decoded id, and that ids leaving the projects folder answer 404. They also check /index
 * before and after /reindex, and that an answer finished after the client's session was dropped
 * writes nothing.
 */
#include "http/SessionRoutes.hpp"

#include "RouteHarness.hpp"
#include "platform/Uuid.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace tovi {
namespace {

using testing::parseBody;
using testing::Response;
using testing::RouteClient;
using testing::TempDir;
using testing::RouteTestServer;
using testing::writeFile;

class SessionRoutesTest : public ::testing::Test {
protected:
    // The logs below the server's home folder, a folder of this test's own.
    std::filesystem::path projectsFolder() const { return m_home / ".claude/projects"; }

    // A two-message session log in the project folder "-tmp-proj".
    void writeSession(const std::string& id, const std::string& question = "what is in this folder?") const
    {
        // The transcript's "cwd" comes from this line, as Session_SendsTheTranscriptOfADecodedId
        // checks; its fractional timestamp must survive into the message's "ts".
        const nlohmann::json user = {{"type", "user"},
                                     {"cwd", "/tmp/proj"},
                                     {"timestamp", "2026-01-02T03:04:05.123Z"},
                                     {"message", {{"role", "user"}, {"content", question}}}};
        // The assistant's content is a list of typed blocks rather than a string; the transcript
        // flattens it to its text, "Two files.".
        const nlohmann::json assistant = {
            {"type", "assistant"},
            {"timestamp", "2026-01-02T03:04:06Z"},
            {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", "Two files."}}}}}}};
        // One JSON object per line, each ended by LF, so the log reads as two records.
        writeFile(projectsFolder() / "-tmp-proj" / (id + ".jsonl"), user.dump() + "\n" + assistant.dump() + "\n");
    }

    TempDir m_home;
    // Members are built in declaration order: m_home exists before the server takes its path, and
    // m_server before the client takes its context; reordering them would hand over unbuilt
    // objects.
    RouteTestServer m_server{{}, serverRoutes(), m_home.path()};
    RouteClient m_client{m_server.context};
};

TEST_F(SessionRoutesTest, Sessions_LimitComesFromTheQueryWithFiftyAsDefault)
{
    // 55 logs is more than the default of 50, so the default shows up as a cap rather than as the
    // whole set.
    for (int i = 0; i < 55; ++i)
        writeSession("listed-" + std::to_string(i));

    struct Case {
        const char* target;
        std::size_t count;
    };
    // "%2B3" decodes to "+3" and reads as 3; zero and negatives give an empty list; a non-number,
    // an empty value or trailing text such as "7x" fall back to 50.
    const Case kCases[] = {
        {"/sessions", 50},         {"/sessions?limit=5", 5},     {"/sessions?limit=%2B3", 3}, {"/sessions?limit=0", 0},
        {"/sessions?limit=-3", 0}, {"/sessions?limit=word", 50}, {"/sessions?limit=", 50},    {"/sessions?limit=7x", 50},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.target);
        const Response response = m_client.request("GET", c.target);
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(response.header("content-type"), "application/json");
        EXPECT_EQ(response.header("cache-control"), "no-store");
        const nlohmann::json sessions = parseBody(response)["sessions"];
        ASSERT_TRUE(sessions.is_array());
        EXPECT_EQ(sessions.size(), c.count);
        // Each listed entry must carry at least an id and a title.
        for (const auto& session : sessions) {
            EXPECT_TRUE(session.contains("id"));
            EXPECT_TRUE(session.contains("title"));
        }
    }
}

TEST_F(SessionRoutesTest, Session_SendsTheTranscriptOfADecodedId)
{
    // The id holds a space; substr(5) drops "chat " so the target sends it as "%20", and the route
    // must decode it before looking up the file.
    const std::string id = "chat " + newUuidString();
    writeSession(id);
    const Response response = m_client.request("GET", "/session/chat%20" + id.substr(5));
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "application/json");
    const nlohmann::json transcript = parseBody(response);
    EXPECT_EQ(transcript["id"], id);
    EXPECT_EQ(transcript["cwd"], "/tmp/proj");
    EXPECT_EQ(transcript["project"], "proj");
    ASSERT_EQ(transcript["messages"].size(), 2u);
    // "ts" is the user line's timestamp in epoch milliseconds, its ".123" kept as the last three
    // digits.
    EXPECT_EQ(transcript["messages"][0],
              nlohmann::json({{"role", "user"}, {"text", "what is in this folder?"}, {"ts", 1767323045123}}));
    EXPECT_EQ(transcript["messages"][1]["text"], "Two files.");
}

TEST_F(SessionRoutesTest, Session_UnknownOrNonPlainIdsAnswerNotFound)
{
    // A log one level up from a project folder must not be reachable through "..".
    writeFile(projectsFolder() / "escaped.jsonl", "{}\n");
    writeSession("known");
    // An unknown id, an empty id, "..", encoded slashes and encoded dots: each must answer 404
    // "not found" and never read escaped.jsonl.
    for (const char* target : {"/session/nothing-like-this", "/session/", "/session/..", "/session/..%2Fescaped",
                               "/session/known%2F..%2F..%2Fescaped", "/session/%2e%2e"}) {
        SCOPED_TRACE(target);
        const Response response = m_client.request("GET", target);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body, "not found");
    }
}

TEST_F(SessionRoutesTest, Session_AnswerAfterTheConnectionWentIsDropped)
{
    writeSession("late");
    // The request is sent without waiting, so the session can be dropped before the background
    // read answers.
    m_client.send("GET", "/session/late");
    m_client.dropSession();
    // The background read finishes and posts its answer to the loop; running it writes nothing.
    ASSERT_GT(m_client.loop().runAfterFirstArrives(std::chrono::seconds(10)), 0u);
    EXPECT_EQ(m_client.connection().output, "");
}

// The scan root holds "alpha", with a package.json and a README, and an empty "beta"; the server
// gets it as its only scan root.
class IndexRoutesTest : public ::testing::Test {
protected:
    IndexRoutesTest()
    {
        writeFile(m_root / "alpha/package.json", R"({"name": "alpha-pkg"})");
        writeFile(m_root / "alpha/README.md", "# Alpha\n\nThe first project.\n");
        std::filesystem::create_directories(m_root / "beta");
    }

    TempDir m_root;
    RouteTestServer m_server{{m_root.path().string()}};
    RouteClient m_client{m_server.context};
};

TEST_F(IndexRoutesTest, Index_BeforeTheFirstScanIsEmpty)
{
    // No scan has run yet, so the count and indexedAt are both 0.
    const Response response = m_client.request("GET", "/index");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.header("cache-control"), "no-store");
    EXPECT_EQ(parseBody(response), nlohmann::json({{"count", 0}, {"indexedAt", 0}, {"projects", nlohmann::json::array()}}));
}

TEST_F(IndexRoutesTest, Reindex_AnswersAfterTheScanAndIndexShowsItsProjects)
{
    // The body is ignored; the answer comes after the scan, so its count must match the index.
    const Response reindex = m_client.request("POST", "/reindex", "ignored body");
    ASSERT_EQ(reindex.status, 200);
    const nlohmann::json counted = parseBody(reindex);
    ASSERT_TRUE(counted["count"].is_number_integer());
    const std::size_t count = counted["count"];
    EXPECT_EQ(count, m_server.index.count());
    // At least alpha and beta must be counted.
    EXPECT_GE(count, 2u);

    const nlohmann::json index = parseBody(m_client.request("GET", "/index"));
    EXPECT_EQ(index["count"], count);
    EXPECT_TRUE(index["indexedAt"].is_number_integer());
    EXPECT_GT(index["indexedAt"].get<std::int64_t>(), 0);
    ASSERT_EQ(index["projects"].size(), count);
    bool sawAlpha = false;
    bool sawBeta = false;
    for (const auto& project : index["projects"]) {
        // Exactly five keys per project; name, path, mtime, pkgName and readmeLine are the ones
        // checked below.
        ASSERT_EQ(project.size(), 5u) << project.dump();
        EXPECT_TRUE(project["mtime"].is_number());
        if (project["name"] == "alpha") {
            sawAlpha = true;
            EXPECT_EQ(project["pkgName"], "alpha-pkg");
            EXPECT_TRUE(project["readmeLine"].is_string());
        }
        if (project["name"] == "beta") {
            sawBeta = true;
            EXPECT_EQ(project["path"], (m_root.path() / "beta").string());
            // beta has neither file, so both fields are present as null rather than missing.
            EXPECT_TRUE(project["pkgName"].is_null());
            EXPECT_TRUE(project["readmeLine"].is_null());
        }
    }
    EXPECT_TRUE(sawAlpha);
    EXPECT_TRUE(sawBeta);
}

TEST_F(IndexRoutesTest, Reindex_AnswerAfterTheConnectionWentIsDropped)
{
    m_client.send("POST", "/reindex");
    m_client.dropSession();
    ASSERT_GT(m_client.loop().runAfterFirstArrives(std::chrono::seconds(10)), 0u);
    EXPECT_EQ(m_client.connection().output, "");
    EXPECT_GE(m_server.index.count(), 2u); // the scan itself still replaced the list
}

} // namespace
} // namespace tovi

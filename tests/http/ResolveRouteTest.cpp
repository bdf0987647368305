/*
 * Tests the POST /resolve route, which maps a free-text prompt to a project folder. An empty index
 * or a body it cannot use gives the configured home folder with confidence 0 and source
 * "fallback". A hit gives the indexed folder with source "auto", a float confidence and no score
 * field. A request without the token is answered 401.
 */
#include "RouteHarness.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovi {
namespace {

using testing::parseBody;
using testing::Response;
using testing::RouteClient;
using testing::TempDir;
using testing::RouteTestServer;
using testing::writeFile;

// The fallback answer must have exactly these four fields, with cwd and name taken from the
// configured home folder.
void expectFallback(const Response& response, const std::filesystem::path& home)
{
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "application/json");
    nlohmann::json body = parseBody(response);
    EXPECT_EQ(body, (nlohmann::json{{"cwd", home.string()},
                                    {"name", home.filename().string()},
                                    {"confidence", 0},
                                    {"source", "fallback"}}));
    // JSON equality treats 0 and 0.0 as equal, so the integer type of the fallback confidence is
    // checked on its own.
    EXPECT_TRUE(body["confidence"].is_number_integer());
}

TEST(ResolveRoute, EmptyIndexOrUnreadableBodyFallsBackToHome)
{
    // The configured home folder, not the process's.
    const std::filesystem::path home = "/home/ann";
    RouteTestServer server({}, serverRoutes(), home);
    RouteClient client(server.context);
    // The bodies cover empty input, non-JSON, non-object JSON, an object without a prompt, a
    // non-string prompt, a prompt that matches nothing and bytes that are not valid UTF-8.
    const std::string kBodies[] = {
        "", "not json", "[]", "5", "{}", R"({"prompt":7})", R"({"prompt":"fix the shop"})", "\xff\xfe"};
    for (const std::string& body : kBodies) {
        SCOPED_TRACE(body);
        expectFallback(client.request("POST", "/resolve", body), home);
    }
}

TEST(ResolveRoute, HitAnswersProjectWithConfidenceAndNoScore)
{
    TempDir root;
    std::filesystem::create_directories(root / "Photo-Sorter" / ".git");
    std::filesystem::create_directories(root / "my-cool-app" / ".git");
    writeFile(root / "other" / "package.json", R"({"name":"other"})");
    std::filesystem::create_directories(root / "other" / ".git");
    RouteTestServer server({root.path().string()});
    // Three projects are expected, one per folder with a .git directory, found within the harness
    // scan depth of 2.
    ASSERT_EQ(server.index.rebuild(), 3u);
    RouteClient client(server.context);

    Response full = client.request("POST", "/resolve", R"({"prompt":"In photo-sorter, fix the parser"})");
    EXPECT_EQ(full.status, 200);
    nlohmann::json body = parseBody(full);
    EXPECT_EQ(body["cwd"], (root / "Photo-Sorter").string());
    EXPECT_EQ(body["name"], "Photo-Sorter");
    EXPECT_EQ(body["source"], "auto");
    // The confidence of a hit is a float even when it is 1.0, unlike the integer 0 of the
    // fallback.
    EXPECT_TRUE(body["confidence"].is_number_float());
    EXPECT_EQ(body["confidence"].get<double>(), 1.0);
    EXPECT_FALSE(body.contains("score"));

    body = parseBody(client.request("POST", "/resolve", R"({"prompt":"update my cool app"})"));
    EXPECT_EQ(body["name"], "my-cool-app");
    // The spaced-out form of my-cool-app still finds it, but with confidence 0.5 instead of 1.0.
    EXPECT_EQ(body["confidence"].get<double>(), 0.5);

    expectFallback(client.request("POST", "/resolve", R"({"prompt":"nothing matches"})"), server.config.homeFolder);
}

TEST(ResolveRoute, NeedsTheToken)
{
    RouteTestServer server;
    RouteClient client(server.context);
    // With an empty token the Authorization header is sent as "Bearer " with nothing after it.
    client.token.clear();
    EXPECT_EQ(client.request("POST", "/resolve", R"({"prompt":"x"})").status, 401);
}

} // namespace
} // namespace tovi

/*
 * Tests the archive routes against the sandbox's process-wide note and artifact stores. Each test
 * records runs with notes().recordRun, then requests /note, /run/…/artifacts or /run/…/artifact/…
 * through a RouteClient on its own RouteTestServer and checks status, headers and body. Byte
 * downloads are also checked through the connection's bodyReads, both for their part sizes and for
 * files that shrink or grow after the head is sent. runJsonObject and contentDisposition are also
 * called directly. Ids come from fresh() so that tests sharing the stores don't see each other's
 * runs.
 */
#include "http/ArchiveRoutes.hpp"

#include "RouteHarness.hpp"
#include "platform/Uuid.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteStore.hpp"
#include "support/SandboxServices.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <set>
#include <unistd.h>

namespace tovi {
namespace {

using testing::parseBody;
using testing::Response;
using testing::RouteClient;
using testing::RouteTestServer;
using testing::writeFile;

// Collects key names so a test can compare the exact key set, which catches optional keys sent
// while unset.
std::set<std::string> keysOf(const nlohmann::json& object)
{
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.insert(it.key());
    return keys;
}

// A fixed pattern that varies with position and starts with a zero byte, so a dropped, repeated or
// misplaced part changes the comparison.
std::string patternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

// The fixed start time becomes createdAt 1767323045000 (milliseconds) in the note route test.
NoteRun makeRun(const std::string& id)
{
    NoteRun run;
    run.id = id;
    run.prompt = "prompt of " + id;
    run.response = "response of " + id;
    run.project = "proj";
    run.cwd = "/tmp/proj";
    run.startedAt = *parseIso8601("2026-01-02T03:04:05Z");
    run.durationMs = 1234;
    run.tools = {"Read", "Edit"};
    return run;
}

class ArchiveRoutesTest : public ::testing::Test {
protected:
    // Every test uses ids of its own: the archive is the process-wide store in the sandbox.
    static std::string fresh(const std::string& prefix) { return prefix + "-" + newUuidString(); }

    // Each test gets its own server and client; only the stores are shared.
    RouteTestServer m_server;
    RouteClient m_client{m_server.context};
};

TEST_F(ArchiveRoutesTest, NoteRoute_SendsRunsInRecordedOrderWithOptionalKeysOnlyWhenSet)
{
    const std::string noteId = fresh("note one");
    NoteRun first = makeRun(fresh("run"));
    // Artifact fields are given in the order id, name, kind, mime and size, matching the object
    // expected below.
    first.artifacts = {{"diff", "changes.diff", "diff", "text/x-diff", 12}};
    NoteRun second = makeRun(fresh("run"));
    // An exit code of -1 makes the status "error". A cost of 0.0 and an empty tool list check that
    // values set to zero or empty are still sent.
    second.exitCode = -1;
    second.answer = "the answer";
    second.costUsd = 0.0;
    second.tokens = 42;
    second.sessionId = "session-1";
    second.tools = {};
    // Both runs go to the same note, so the answer lists them in the order they were recorded.
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(noteId, "", first));
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(noteId, "", second));

    // The space travels percent-encoded and is decoded before the look-up.
    std::string encoded = noteId;
    encoded.replace(encoded.find(' '), 1, "%20");
    const Response response = m_client.request("GET", "/note/" + encoded);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("cache-control"), "no-store");
    const nlohmann::json runs = parseBody(response)["runs"];
    ASSERT_EQ(runs.size(), 2u);

    const nlohmann::json& a = runs[0];
    // The first run sets no optional fields, so its keys are exactly these nine. Its "answer"
    // carries the response text, because its answer field is unset.
    EXPECT_EQ(keysOf(a), (std::set<std::string>{"id", "prompt", "response", "answer", "status", "durationMs", "toolUses",
                                                "createdAt", "artifacts"}));
    EXPECT_EQ(a["id"], first.id);
    EXPECT_EQ(a["answer"], first.response);
    EXPECT_EQ(a["status"], "done");
    EXPECT_EQ(a["durationMs"], 1234);
    EXPECT_EQ(a["toolUses"], nlohmann::json::array({"Read", "Edit"}));
    EXPECT_EQ(a["createdAt"], 1767323045000);
    EXPECT_EQ(a["artifacts"],
              nlohmann::json::array(
                  {{{"id", "diff"}, {"name", "changes.diff"}, {"kind", "diff"}, {"mime", "text/x-diff"}, {"size", 12}}}));

    const nlohmann::json& b = runs[1];
    EXPECT_EQ(b["answer"], "the answer");
    EXPECT_EQ(b["status"], "error");
    EXPECT_TRUE(b["costUsd"].is_number());
    EXPECT_EQ(b["costUsd"], 0.0);
    EXPECT_EQ(b["tokens"], 42);
    EXPECT_EQ(b["sessionId"], "session-1");
    EXPECT_EQ(b["toolUses"], nlohmann::json::array());
    // makeRun sets project, but the run object doesn't send it.
    EXPECT_FALSE(b.contains("project"));
    EXPECT_FALSE(b.contains("model"));
}

TEST_F(ArchiveRoutesTest, NoteRoute_UnknownNoteAnswersAnEmptyList)
{
    // An unknown note answers 200 with an empty list, not 404.
    const Response response = m_client.request("GET", "/note/" + fresh("missing"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"runs":[]})");
}

TEST_F(ArchiveRoutesTest, RunObject_CreatedAtTruncatesToWholeMilliseconds)
{
    NoteRun run = makeRun("r");
    // 1500 µs gives 1 ms: the value is truncated, where rounding would give 2.
    run.startedAt = SystemTime{std::chrono::microseconds(1500)};
    EXPECT_EQ(runJsonObject(run)["createdAt"], 1);
    // Any nonzero exit code reports "error", while the unset exit code of the first run reported
    // "done".
    run.exitCode = 2;
    EXPECT_EQ(runJsonObject(run)["status"], "error");
}

TEST_F(ArchiveRoutesTest, ArtifactsRoute_ListsTheStoredArtifactsInOrder)
{
    NoteRun run = makeRun(fresh("run"));
    run.artifacts = {{"b", "b.txt", "file", "text/plain; charset=utf-8", 1}, {"a", "a.png", "image", "image/png", 2}};
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(fresh("note"), "", run));

    const Response known = m_client.request("GET", "/run/" + run.id + "/artifacts");
    ASSERT_EQ(known.status, 200);
    // Artifacts come back in stored order (b before a), not sorted by id or name.
    EXPECT_EQ(parseBody(known),
              nlohmann::json({{"artifacts", {run.artifacts[0].jsonObject(), run.artifacts[1].jsonObject()}}}));

    const Response unknown = m_client.request("GET", "/run/" + fresh("nope") + "/artifacts");
    // An unknown run also answers 200 with an empty list, unlike the byte route, which answers
    // 404.
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body, R"({"artifacts":[]})");
}

TEST_F(ArchiveRoutesTest, ArtifactBytes_UnknownRunOrArtifactAnswersNotFound)
{
    const Response noRun = m_client.request("GET", "/run/" + fresh("nope") + "/artifact/answer");
    EXPECT_EQ(noRun.status, 404);
    EXPECT_EQ(noRun.body, "not found");

    NoteRun run = makeRun(fresh("run"));
    // "gone" has no file anywhere, "up" stores the name "..", and "nothing" isn't listed at all.
    // All three must give the same 404 body.
    run.artifacts = {{"gone", "gone.txt", "file", "text/plain", 3}, {"up", "..", "file", "text/plain", 3}};
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(fresh("note"), "", run));
    // A stored name of ".." must not reach the artifacts folder itself.
    std::filesystem::create_directories(tovi::testing::SandboxServices::instance().folders().artifacts);
    for (const char* id : {"nothing", "gone", "up"}) {
        SCOPED_TRACE(id);
        const Response response = m_client.request("GET", "/run/" + run.id + "/artifact/" + id);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body, "not found");
    }
}

TEST_F(ArchiveRoutesTest, ArtifactBytes_AnswerIsTheResponseTextAsMarkdown)
{
    NoteRun run = makeRun(fresh("run"));
    // The "answer" artifact serves the response field, not the answer field, so an empty response
    // gives an empty body with content-length 0.
    run.response = "";
    run.answer = "not this";
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(fresh("note"), "", run));

    const Response response = m_client.request("GET", "/run/" + run.id + "/artifact/answer");
    ASSERT_EQ(response.status, 200);
    // The whole header list is compared, so both the order and the absence of extra headers are
    // checked.
    EXPECT_EQ(response.headers,
              (decltype(response.headers){{"content-type", "text/markdown; charset=utf-8"},
                                          {"content-length", "0"},
                                          {"cache-control", "no-store"},
                                          {"content-disposition", "attachment; filename=\"answer.md\""}}));
    EXPECT_EQ(response.body, "");
}

TEST_F(ArchiveRoutesTest, ArtifactBytes_StoredFilesArriveWholeInQuarterMebibyteParts)
{
    const std::string runId = fresh("run");
    const std::string noteId = fresh("note");
    // 600000 bytes is more than two 262144-byte parts: 600000 − 2 × 262144 = 75712 for the third
    // read.
    const std::string big = patternBytes(600'000);
    const std::filesystem::path staging = (tovi::testing::SandboxServices::instance().folders().artifacts
                                           / NoteStore::sanitizeId(runId));
    writeFile(staging / "big.bin", big);
    writeFile(staging / "notes.md", "# small\n");
    NoteRun run = makeRun(runId);
    // ingest takes the two files written to the staging folder, so exactly two artifacts are
    // expected.
    run.artifacts = tovi::testing::SandboxServices::instance().artifacts().ingest(runId, noteId, staging, "", "");
    ASSERT_EQ(run.artifacts.size(), 2u);
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(noteId, "", run));

    for (const Artifact& artifact : run.artifacts) {
        SCOPED_TRACE(artifact.name);
        m_client.connection().drainBytes = 1 << 20;
        // Cleared before each download, so the recorded read sizes belong to this request only.
        m_client.connection().bodyReads.clear();
        const Response response = m_client.request("GET", "/run/" + runId + "/artifact/" + artifact.id);
        ASSERT_EQ(response.status, 200);
        ASSERT_TRUE(response.complete);
        EXPECT_EQ(response.headerNames(),
                  (std::vector<std::string>{"content-type", "content-length", "cache-control", "content-disposition"}));
        EXPECT_EQ(response.header("content-type"), artifact.mime);
        EXPECT_EQ(response.header("content-disposition"), "attachment; filename=\"" + artifact.name + "\"");
        if (artifact.name == "big.bin") {
            EXPECT_EQ(response.header("content-length"), "600000");
            EXPECT_TRUE(response.body == big);
            // 262144 bytes is a quarter mebibyte, and 262144 + 262144 + 75712 = 600000.
            EXPECT_EQ(m_client.connection().bodyReads, (std::vector<std::size_t>{262'144, 262'144, 75'712}));
        } else {
            EXPECT_EQ(response.body, "# small\n");
        }
    }
    // The connection stays open for the next request.
    EXPECT_TRUE(m_client.connection().isOpen());
    // A second request on the same connection shows it stayed usable after a whole download.
    EXPECT_EQ(m_client.request("GET", "/note/" + noteId).status, 200);
}

TEST_F(ArchiveRoutesTest, ArtifactBytes_FallsBackToTheStagingFolderUnderTheLastNameComponent)
{
    struct Case {
        const char* id;     // as stored
        const char* inPath; // as written in the request path
        const char* name;   // as stored
        const char* file;   // in the staging folder
        const char* disposition;
    };
    // These cases check three things: an encoded space in the id, a bare "%" that isn't a valid
    // escape and is kept as it stands, and a stored name with folders whose file is looked up by
    // its last component. The fallback name replaces each non-ASCII character and each quote with
    // one "_", so "é" becomes a single underscore.
    const Case kCases[] = {
        {"my file", "my%20file", "sub/dir/report (final).txt", "report (final).txt",
         "attachment; filename=\"report (final).txt\""},
        {"100%", "100%", "odd.txt", "odd.txt", "attachment; filename=\"odd.txt\""},
        {"r", "r", "résumé \"v2\".txt", "résumé \"v2\".txt",
         "attachment; filename=\"r_sum_ _v2_.txt\"; filename*=UTF-8''r%C3%A9sum%C3%A9%20%22v2%22.txt"},
    };
    NoteRun run = makeRun(fresh("run id"));
    for (const Case& c : kCases)
        run.artifacts.push_back({c.id, c.name, "file", "text/plain", 5});
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(fresh("note"), "", run));
    // Files are written directly under the run's staging folder, named by the last name component,
    // and their contents tell which case's file was served.
    for (const Case& c : kCases)
        writeFile((tovi::testing::SandboxServices::instance().folders().artifacts / NoteStore::sanitizeId(run.id)) / c.file,
                  std::string("file ") + c.id);

    std::string runInPath = run.id;
    // The run id carries a space from its "run id" prefix, which travels as %20.
    runInPath.replace(runInPath.find(' '), 1, "%20");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        const Response response = m_client.request("GET", "/run/" + runInPath + "/artifact/" + c.inPath);
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(response.body, std::string("file ") + c.id);
        EXPECT_EQ(response.header("content-disposition"), c.disposition);
    }
}

TEST_F(ArchiveRoutesTest, ArtifactBytes_FileEndingShortAfterTheHeadClosesTheConnection)
{
    NoteRun run = makeRun(fresh("run"));
    run.artifacts = {{"big", "big.bin", "file", "application/octet-stream", 600'000}};
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(fresh("note"), "", run));
    const std::filesystem::path file = (tovi::testing::SandboxServices::instance().folders().artifacts
                                        / NoteStore::sanitizeId(run.id))
                                       / "big.bin";
    writeFile(file, patternBytes(600'000));

    auto& connection = m_client.connection();
    connection.drainBytes = 1000;
    m_client.send("GET", "/run/" + run.id + "/artifact/big");
    // Waits for the first body read, so the head announcing 600000 bytes has gone out before the
    // file shrinks.
    ASSERT_TRUE(m_client.runUntil([&] { return !connection.bodyReads.empty(); }, std::chrono::seconds(10)));
    // ::truncate cuts the file to 10 bytes. The announced length can no longer be met, so the
    // connection is closed, which marks the response incomplete.
    ASSERT_EQ(::truncate(file.c_str(), 10), 0);
    ASSERT_TRUE(m_client.runUntil([&] { return !connection.isOpen(); }, std::chrono::seconds(10)));

    const auto [response, used] = testing::parseResponse(connection.output);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-length"), "600000");
    EXPECT_FALSE(response.complete);
    EXPECT_LT(response.body.size(), 600'000u);
}

TEST_F(ArchiveRoutesTest, ArtifactBytes_FileGrowingDuringTheDownloadSendsExactlyTheAnnouncedBytes)
{
    NoteRun run = makeRun(fresh("run"));
    run.artifacts = {{"grow", "grow.bin", "file", "application/octet-stream", 600'000}};
    EXPECT_TRUE(tovi::testing::SandboxServices::instance().notes().recordRun(fresh("note"), "", run));
    const std::filesystem::path file = (tovi::testing::SandboxServices::instance().folders().artifacts
                                        / NoteStore::sanitizeId(run.id))
                                       / "grow.bin";
    const std::string bytes = patternBytes(600'000);
    writeFile(file, bytes);

    auto& connection = m_client.connection();
    connection.drainBytes = 1000;
    m_client.send("GET", "/run/" + run.id + "/artifact/grow");
    // The file grows by 300000 bytes only after the first read, while the download is still
    // running.
    ASSERT_TRUE(m_client.runUntil([&] { return !connection.bodyReads.empty(); }, std::chrono::seconds(10)));
    {
        std::ofstream more(file, std::ios::app | std::ios::binary);
        more << std::string(300'000, 'Z');
    }
    ASSERT_TRUE(m_client.runUntil([&] { return testing::parseResponse(connection.output).first.complete; },
                                  std::chrono::seconds(20)));
    const auto [response, used] = testing::parseResponse(connection.output);
    EXPECT_EQ(response.header("content-length"), "600000");
    EXPECT_EQ(response.body, bytes);
    // The output ends exactly at the announced length, so none of the appended bytes were sent.
    EXPECT_EQ(used, connection.output.size()); // not one byte more than announced
}

TEST(ContentDisposition, PlainNamesStayExactOthersGetAnEncodedName)
{
    struct Case {
        std::string name;
        std::string value;
    };
    // Names of plain ASCII other than quote, backslash and control characters stay exact, and an
    // empty name gives an empty quoted name. Any other name gets "_" for each such character in
    // filename plus a percent-encoded UTF-8 filename*. For example, "日本" gives "__" and a CR LF
    // becomes "__", so it can't end the header line.
    const Case kCases[] = {
        {"answer.md", "attachment; filename=\"answer.md\""},
        {"a b (1).txt", "attachment; filename=\"a b (1).txt\""},
        {"", "attachment; filename=\"\""},
        {"a\"b", "attachment; filename=\"a_b\"; filename*=UTF-8''a%22b"},
        {"a\\b", "attachment; filename=\"a_b\"; filename*=UTF-8''a%5Cb"},
        {"x\r\nSet-Cookie: y", "attachment; filename=\"x__Set-Cookie: y\"; filename*=UTF-8''x%0D%0ASet-Cookie%3A%20y"},
        {"tab\there", "attachment; filename=\"tab_here\"; filename*=UTF-8''tab%09here"},
        {"naïve.txt", "attachment; filename=\"na_ve.txt\"; filename*=UTF-8''na%C3%AFve.txt"},
        {"日本.md", "attachment; filename=\"__.md\"; filename*=UTF-8''%E6%97%A5%E6%9C%AC.md"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contentDisposition(c.name), c.value);
    }
}

} // namespace
} // namespace tovi

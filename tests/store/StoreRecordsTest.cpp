/*
 * Pins the on-disk archive format. GoldenArchive records runs under fixed clocks and compares the
 * note and index files byte for byte with fixtures, and the tests also check that those files
 * decode back to the runs recorded. Decoding tests start from the fixture's first run, apply one
 * change per case and expect either success or failure. Any failing run fails the whole note, and
 * any bad row fails the whole index or manifest. A separate test ingests sample files and compares
 * the manifest bytes with its fixture.
 */
#include "platform/Files.hpp"
#include "store/Artifact.hpp"
#include "store/ArtifactManifestEntry.hpp"
#include "store/ArtifactStore.hpp"
#include "store/NoteRecord.hpp"
#include "store/NoteRun.hpp"
#include "store/NoteStore.hpp"
#include "store/StoreJson.hpp"
#include "store/StoreTestSupport.hpp"
#include "store/StoredNote.hpp"
#include "support/TestEnvironment.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace tovi;
using namespace tovi::testing;
using nlohmann::json;

namespace {

// The note and index files a store writes for two notes, byte for byte.
struct GoldenArchive {
    // Members are initialised in declaration order, so dir exists before store reads dir.path().
    TempDir dir;
    NotificationCenter notifications;
    // The note store is built without an artifact store.
    NoteStore store{notifications, dir.path(), nullptr};
    GoldenArchive()
    {
        // A fixed clock makes the written timestamps repeatable; it is changed between notes so
        // that each note gets its own time.
        store.setClockForTesting([] { return at("2026-01-31T09:30:00Z"); });
        EXPECT_TRUE(store.recordRun("note-2", "Second note", minimalRun("run-0", at("2026-01-30T08:00:00Z"))));
        store.setClockForTesting([] { return at("2026-02-01T10:00:00Z") + std::chrono::milliseconds(999); });
        // The order matters: the full run becomes runs[0] and the minimal run becomes runs[1] of
        // note-1.
        EXPECT_TRUE(store.recordRun("note-1", "", fullRun()));
        EXPECT_TRUE(store.recordRun("note-1", "", minimalRun()));
    }
};

// This is the full run as the fixture stores it; the decoding cases mutate a copy of it.
json goldenRunJson() { return json::parse(readFile(fixturePath("store/note-1.json")))["runs"][0]; }

} // namespace

TEST(ArchiveFormat, NoteFileAndIndexMatchGoldenBytes)
{
    GoldenArchive archive;
    // On a mismatch, expectMatchesFixture writes the actual bytes beside the build.
    expectMatchesFixture(readFile(archive.dir / "note-1.json"), "store/note-1.json");
    expectMatchesFixture(readFile(archive.dir / "index.json"), "store/index.json");
}

TEST(ArchiveFormat, GoldenFilesDecodeToTheRecordsWritten)
{
    GoldenArchive archive;
    auto note = archive.store.loadNote("note-1");
    ASSERT_TRUE(note);
    ASSERT_EQ(note->runs.size(), 2u);
    NoteRun expected = fullRun();
    // fullRun() starts 750 ms past a whole second, and only the whole second is written.
    expected.startedAt = floorToSecond(expected.startedAt); // the fraction is dropped on writing
    EXPECT_EQ(note->runs[0], expected);
    EXPECT_EQ(note->runs[1], minimalRun());
    EXPECT_EQ(note->title, "Fix the build");
    EXPECT_EQ(note->createdAt, at("2026-01-31T09:05:00Z"));
    EXPECT_EQ(note->updatedAt, at("2026-02-01T10:00:00Z"));
}

TEST(ArchiveFormat, AbsentOptionalsAreLeftOutAndCountsAlwaysWritten)
{
    const json object = minimalRun().toJson();
    // minimalRun() sets none of these optionals, so each one must be left out rather than written
    // as null.
    for (const char* key : {"answer", "costUsd", "tokens", "model", "sessionId"})
        EXPECT_FALSE(object.contains(key)) << key;
    for (const char* key : {"inputTokens", "outputTokens", "cacheReadTokens", "cacheCreationTokens"})
        EXPECT_EQ(object.at(key), 0) << key;
    EXPECT_EQ(object.at("artifacts"), json::array());
    EXPECT_EQ(storejson::dump(object).find("null"), std::string::npos);
}

TEST(ArchiveFormat, NonFiniteCostIsLeftOutNeverNull)
{
    // Each of NaN, positive infinity and negative infinity must be left out of the JSON.
    for (double cost : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        NoteRun run = fullRun();
        run.costUsd = cost;
        const std::string text = storejson::dump(run.toJson());
        EXPECT_EQ(text.find("costUsd"), std::string::npos);
        EXPECT_EQ(text.find("null"), std::string::npos);
        auto back = NoteRun::fromJson(json::parse(text));
        ASSERT_TRUE(back);
        // After the round trip, the cost is absent rather than a non-finite number.
        EXPECT_FALSE(back->costUsd);
    }
}

TEST(ArchiveFormat, InvalidUtf8IsWrittenWithReplacementCharacters)
{
    TempDir dir;
    NotificationCenter notifications;
    NoteStore store(notifications, dir.path(), nullptr);
    NoteRun run = fullRun();
    // These are invalid bytes; a truncated sequence is also put in the tools list and in the
    // title.
    run.prompt = "bad \xFF\xFE bytes";
    run.tools = {"T\xC3"};
    EXPECT_TRUE(store.recordRun("n", "title \xE2\x82", run));
    auto note = store.loadNote("n");
    ASSERT_TRUE(note);
    // Each invalid byte or truncated sequence becomes one replacement character, so the two bad
    // bytes here become two.
    EXPECT_EQ(note->runs[0].prompt, "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
    EXPECT_EQ(note->runs[0].tools[0], "T\xEF\xBF\xBD");
    EXPECT_EQ(note->title, "title \xEF\xBF\xBD");
    // The index is still written and lists the note.
    ASSERT_EQ(store.listNotes().size(), 1u);
}

TEST(ArchiveFormat, ArtifactJsonObjectHasExactlyFiveMembersWithIntegerSize)
{
    const Artifact artifact{"report-md", "report.md", "file", "text/markdown; charset=utf-8", 4096};
    const json object = artifact.jsonObject();
    EXPECT_EQ(object, json::parse(R"({"id":"report-md","name":"report.md","kind":"file",
                                      "mime":"text/markdown; charset=utf-8","size":4096})"));
    // The size must be a JSON integer, not a floating-point number.
    EXPECT_TRUE(object.at("size").is_number_integer());
    EXPECT_EQ(Artifact::fromJson(object), artifact);
}

TEST(ArchiveFormat, RunDecodingIsStrictWhereRequiredAndLenientWhereDefaulted)
{
    struct Case {
        const char* name;
        std::function<void(json&)> mutate;
        bool decodes;
    };
    // The cases cover required fields (id, tools, durationMs) that fail when missing or null;
    // counts and artifacts that default; optionals that accept null; type checks; integer ranges
    // (exitCode must fit int32, durationMs int64); and startedAt, which must be whole seconds with
    // Z and within the clock's range.
    const Case kCases[] = {
        {"unchanged", [](json&) {}, true},
        {"unknown key ignored",
         [](json& r) {
             r["extra"] = {1, 2};
         },
         true},
        {"counts and artifacts missing",
         [](json& r) {
             for (const char* k : {"inputTokens", "outputTokens", "cacheReadTokens", "cacheCreationTokens", "artifacts"})
                 r.erase(k);
         },
         true},
        {"optionals null",
         [](json& r) {
             // A null optional decodes as absent, not as an error.
             r["answer"] = nullptr;
             r["costUsd"] = nullptr;
             r["sessionId"] = nullptr;
         },
         true},
        {"count null", [](json& r) { r["inputTokens"] = nullptr; }, true},
        {"integer cost", [](json& r) { r["costUsd"] = 2; }, true},
        {"tools missing", [](json& r) { r.erase("tools"); }, false},
        {"durationMs missing", [](json& r) { r.erase("durationMs"); }, false},
        {"id null", [](json& r) { r["id"] = nullptr; }, false},
        {"fraction in startedAt", [](json& r) { r["startedAt"] = "2026-01-31T09:05:00.500Z"; }, false},
        {"offset in startedAt", [](json& r) { r["startedAt"] = "2026-01-31T09:05:00+00:00"; }, false},
        {"startedAt after the clock's range", [](json& r) { r["startedAt"] = "9999-12-31T23:59:59Z"; }, false},
        {"startedAt before the clock's range", [](json& r) { r["startedAt"] = "1600-01-01T00:00:00Z"; }, false},
        {"startedAt late in the clock's range", [](json& r) { r["startedAt"] = "2262-04-11T00:00:00Z"; }, true},
        {"exitCode above int32", [](json& r) { r["exitCode"] = 2147483648LL; }, false},
        {"exitCode fractional", [](json& r) { r["exitCode"] = 1.5; }, false},
        {"durationMs beyond int64", [](json& r) { r["durationMs"] = 18446744073709551615ULL; }, false},
        {"cost as text", [](json& r) { r["costUsd"] = "0.1"; }, false},
        {"tokens as text", [](json& r) { r["tokens"] = "5"; }, false},
        {"answer as number", [](json& r) { r["answer"] = 5; }, false},
        {"one tool not text",
         [](json& r) {
             // One element that is not text fails the whole list.
             r["tools"] = {"Bash", 3};
         },
         false},
        {"artifact without size", [](json& r) { r["artifacts"][0].erase("size"); }, false},
        {"artifact size as text", [](json& r) { r["artifacts"][0]["size"] = "12"; }, false},
        {"artifacts not a list", [](json& r) { r["artifacts"] = json::object(); }, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so mutations never pile up.
        json run = goldenRunJson();
        c.mutate(run);
        const auto decoded = NoteRun::fromJson(run);
        EXPECT_EQ(decoded.has_value(), c.decodes);
        if (decoded && std::string(c.name) == "counts and artifacts missing") {
            EXPECT_EQ(
                decoded->inputTokens + decoded->outputTokens + decoded->cacheReadTokens + decoded->cacheCreationTokens, 0);
            EXPECT_TRUE(decoded->artifacts.empty());
        }
        // One bad run fails the whole note.
        json note = json::parse(readFile(fixturePath("store/note-1.json")));
        // This puts the mutated run in place of the fixture note's second run.
        note["runs"][1] = run;
        EXPECT_EQ(StoredNote::fromJson(note).has_value(), c.decodes);
    }
}

TEST(ArchiveFormat, OneBadRowFailsTheWholeIndexOrManifest)
{
    json index = json::parse(readFile(fixturePath("store/index.json")));
    ASSERT_TRUE(NoteRecord::listFromJson(index));
    json badIndex = index;
    // A fractional second fails the index as it fails a run.
    badIndex[1]["updatedAt"] = "2026-02-01T10:00:00.1Z";
    EXPECT_FALSE(NoteRecord::listFromJson(badIndex));
    badIndex = index;
    badIndex[1].erase("runCount");
    EXPECT_FALSE(NoteRecord::listFromJson(badIndex));
    // A list is required; an object fails.
    EXPECT_FALSE(NoteRecord::listFromJson(json::object()));

    json manifest = json::parse(readFile(fixturePath("store/manifest.json")));
    ASSERT_TRUE(ArtifactManifestEntry::listFromJson(manifest));
    // Each required key is removed from the third row in turn, and every removal must fail the
    // whole manifest.
    for (const char* key : {"id", "runId", "noteId", "kind", "name", "mime", "size", "sha256", "createdAt"}) {
        SCOPED_TRACE(key);
        json bad = manifest;
        bad[2].erase(key);
        EXPECT_FALSE(ArtifactManifestEntry::listFromJson(bad));
    }
    json bad = manifest;
    bad[0]["size"] = "6";
    EXPECT_FALSE(ArtifactManifestEntry::listFromJson(bad));
}

TEST(ArchiveFormat, ManifestMatchesGoldenBytes)
{
    TempDir dir;
    ArtifactStore store(dir / "artifacts");
    store.setSyncBlobsForTesting(false);
    // The 400 ms fraction in the clock lets the fixture show how createdAt is written.
    store.setClockForTesting([] { return at("2026-02-01T10:00:00Z") + std::chrono::milliseconds(400); });
    // There are two files with equal content whose names differ in case, plus an HTML page; the
    // fixture pins how the manifest lists them.
    writeFile(dir / "artifacts/RUN-1/b.txt", "hello\n");
    writeFile(dir / "artifacts/RUN-1/A.txt", "hello\n");
    writeFile(dir / "artifacts/RUN-1/page.html", "<p>hi</p>\n");
    store.ingest("RUN-1", "note-1", dir / "artifacts/RUN-1", "diff --git a/x b/x\n", "");
    // The manifest is kept under .store inside the artifact root.
    expectMatchesFixture(readFile(dir / "artifacts/.store/manifest.json"), "store/manifest.json");
}

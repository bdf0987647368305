/*
 * Tests for the run request: how RunRequest::parse reads a JSON body member by member, which note
 * id is used for archiving, which session ids count as plain, the exact deliverables paragraph,
 * how attachments become prompt text and readable folders, and how RunRoute::choose picks a
 * working folder as pinned, automatic or fallback. Each test builds its input inline or in its own
 * temporary folder, so no test depends on another's state.
 */
#include "run/RunRequest.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace tovi {
namespace {

using nlohmann::json;

// A member of the wrong type is dropped instead of failing the whole parse. A numeric cwd, a null
// noteTitle and a string ephemeral come out absent or false. An empty noteId string is still kept
// as present.
TEST(RunRequest, ReadsMembersOfTheExpectedTypeOnly)
{
    const json body = {{"prompt", "do it"},
                       {"cwd", 5},
                       {"sessionId", "abc-1_X"},
                       {"pushToken", "tok"},
                       {"noteId", ""},
                       {"noteTitle", json()},
                       {"ephemeral", "yes"},
                       {"installId", "phone"},
                       {"attachments", {{{"path", "/a/b.txt"}, {"name", 3}}, {{"path", ""}}, {{"path", 7}}, json(1)}}};
    const auto request = RunRequest::parse(body.dump());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->prompt, "do it");
    // With no other input, the display prompt is the prompt itself.
    EXPECT_EQ(request->displayPrompt, "do it");
    EXPECT_FALSE(request->cwd);
    EXPECT_EQ(request->sessionId, std::optional<std::string>("abc-1_X"));
    EXPECT_EQ(request->noteId, std::optional<std::string>(""));
    EXPECT_FALSE(request->noteTitle);
    EXPECT_FALSE(request->ephemeral);
    EXPECT_EQ(request->installId, "phone");
    // Only the first attachment survives. The empty path, the numeric path and the bare number are
    // each discarded. The first keeps its path, but its numeric name is dropped.
    ASSERT_EQ(request->attachments.size(), 1u);
    EXPECT_EQ(request->attachments[0].path, "/a/b.txt");
    EXPECT_FALSE(request->attachments[0].name);
}

TEST(RunRequest, ArchiveNoteIdPrefersNoteIdThenSessionId)
{
    struct Case {
        const char* body;
        std::optional<std::string> expected; // nullopt: a fresh UUID
    };
    // An empty noteId still beats sessionId, so the choice rests on whether the member is present,
    // not on whether it is empty. With neither member, an id is generated instead.
    const Case kCases[] = {
        {R"({"prompt":"p","noteId":"n","sessionId":"s"})", "n"},
        {R"({"prompt":"p","noteId":"","sessionId":"s"})", ""},
        {R"({"prompt":"p","sessionId":"s"})", "s"},
        {R"({"prompt":"p"})", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.body);
        const auto request = RunRequest::parse(c.body);
        ASSERT_TRUE(request);
        if (c.expected) {
            EXPECT_EQ(request->archiveNoteId(), *c.expected);
        } else {
            const std::string first = request->archiveNoteId();
            // Thirty-six characters is the length of a hyphenated UUID. Two calls returning
            // different ids shows that a new id is made on each call, not cached per request.
            EXPECT_EQ(first.size(), 36u);
            EXPECT_NE(first, request->archiveNoteId());
        }
    }
}

TEST(RunRequest, PlainSessionIds)
{
    struct Case {
        const char* id;
        bool plain;
    };
    // Letters, digits, '-' and '_' pass, and a leading '_' is fine. A leading '-' fails, which
    // also rejects '--resume'. Spaces, slashes, dots, non-ASCII text and the empty id all fail.
    const Case kCases[] = {{"abc", true},  {"A-1_b", true}, {"_x", true},   {"-x", false}, {"--resume", false},
                           {"a b", false}, {"a/b", false},  {"a.b", false}, {"é", false},  {"", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(RunRequest::isPlainSessionId(c.id), c.plain);
    }
}

TEST(RunRequest, DeliverablesParagraphIsExact)
{
    // The comparison is byte for byte, so any wording change in the directive must be made here
    // too. The path is inserted verbatim in two places of meaning.
    EXPECT_EQ(deliverablesDirective("/data/artifacts/RUN"),
              "\n\n---\nDeliverables: a per-run directory exists at /data/artifacts/RUN (also in the TOVI_ARTIFACTS_DIR "
              "environment variable). If this task produces a standalone deliverable a person would keep \xE2\x80\x94 a "
              "written document, an email, a report, or a generated file \xE2\x80\x94 write it there as a file. When a "
              "rich interactive or visual view genuinely helps the reader, write a self-contained deliverable.html there "
              "with all CSS and JS inline and no external requests. For trivial answers or quick lookups, write nothing.");
}

TEST(RunRequest, AttachmentsInOneFolderGiveOneFolderAndMissingOnesNothing)
{
    testing::TempDir root;
    testing::writeFile(root / "docs" / "a.md", "a");
    testing::writeFile(root / "docs" / "b.md", "b");
    const std::string a = (root / "docs" / "a.md").string();
    const std::string b = (root / "docs" / "b.md").string();

    // The second attachment's empty name is listed as '- : path', while a missing name falls back
    // to the file's own name. Both files share one folder, so folders holds a single entry.
    const AttachmentBlock both = attachmentBlock({{a, std::nullopt}, {b, std::string()}}, root / "uploads",
                                                 {root.path().string()}, "/home/ann");
    EXPECT_EQ(both.promptText, "\n\nAttached files for this note (read them with the Read tool by absolute path):\n"
                               "- a.md: "
                                   + a + "\n- : " + b);
    // The expected folder is canonicalised, so the block reports resolved folder paths rather than
    // the paths as given.
    EXPECT_EQ(both.folders, std::vector<std::string>{std::filesystem::canonical(root / "docs").string()});

    // A file that does not exist adds no prompt line and no folder, so the whole block is empty.
    const AttachmentBlock missing = attachmentBlock({{(root / "gone.md").string(), std::string("Gone")}}, root / "uploads",
                                                    {root.path().string()}, "/home/ann");
    EXPECT_EQ(missing.promptText, "");
    EXPECT_TRUE(missing.folders.empty());
}

// The tool may read an attachment's folder only below the uploads folder it is given or a scan
// root; a scan root's "~" is the home folder it is given.
TEST(RunRequest, AttachmentFoldersAreAdmittedOnlyBelowTheUploadsFolderOrAScanRoot)
{
    testing::TempDir uploads;
    testing::TempDir elsewhere;
    // The home folder is the uploads folder itself, so the scan root '~/note' expands to the
    // photo's own folder.
    const std::filesystem::path home = uploads.path();
    testing::writeFile(uploads / "note" / "photo.jpg", "jpg");
    const std::string photo = (uploads / "note" / "photo.jpg").string();
    struct Case {
        const char* name;
        std::filesystem::path uploadsFolder;
        std::vector<std::string> scanRoots;
        bool admitted;
    };
    const Case kCases[] = {
        {"below the uploads folder", uploads.path(), {}, true},
        {"below a scan root", elsewhere.path(), {uploads.path().string()}, true},
        {"below a scan root under the home folder", elsewhere.path(), {"~/note"}, true},
        {"below neither", elsewhere.path(), {elsewhere.path().string()}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        const AttachmentBlock block = attachmentBlock({{photo, std::nullopt}}, c.uploadsFolder, c.scanRoots, home);
        ::testing::internal::GetCapturedStderr();
        // The photo is listed in the prompt in every case; only whether its folder is admitted
        // changes.
        EXPECT_NE(block.promptText.find("- photo.jpg: " + photo), std::string::npos);
        EXPECT_EQ(block.folders.size(), c.admitted ? 1u : 0u);
    }
}

TEST(RunRoute, PinnedAutomaticAndFallbackObjects)
{
    const std::vector<Project> projects = {Project{"shop", "/code/shop", std::nullopt, std::nullopt, 1}};

    // A pinned cwd wins whatever the prompt says. Its name is the last path component even with a
    // trailing slash, with confidence 1 and score 0.
    RunRoute pinned = RunRoute::choose(std::string("/code/other/"), "fix shop", projects, "/home/ann");
    pinned.runId = "R";
    EXPECT_EQ(pinned.jsonObject().dump(), json({{"cwd", "/code/other/"},
                                                {"name", "other"},
                                                {"confidence", 1},
                                                {"score", 0},
                                                {"source", "pinned"},
                                                {"runId", "R"}})
                                              .dump());

    // An empty pin string counts as no pin, so the prompt is scored against the projects.
    const RunRoute automatic = RunRoute::choose(std::string(""), "fix shop login", projects, "/home/ann");
    const json autoObject = automatic.jsonObject();
    EXPECT_EQ(autoObject["source"], "auto");
    EXPECT_EQ(autoObject["cwd"], "/code/shop");
    EXPECT_EQ(autoObject["name"], "shop");
    EXPECT_TRUE(autoObject["score"].is_number_integer());
    EXPECT_EQ(autoObject["score"], 16); // the name (10) and its one token (6)
    // The JSON number kind depends on the source: confidence is a float for automatic routes but
    // an integer for pinned and fallback routes.
    EXPECT_TRUE(autoObject["confidence"].is_number_float());
    EXPECT_DOUBLE_EQ(autoObject["confidence"].get<double>(), 1.0);

    // With no pin and no matching project, the home folder is used and named by its last
    // component.
    const RunRoute fallback = RunRoute::choose(std::nullopt, "nothing matches", projects, "/home/ann");
    const json fallbackObject = fallback.jsonObject();
    EXPECT_EQ(fallbackObject["source"], "fallback");
    EXPECT_EQ(fallbackObject["cwd"], "/home/ann");
    EXPECT_EQ(fallbackObject["name"], "ann");
    EXPECT_TRUE(fallbackObject["confidence"].is_number_integer());
    EXPECT_EQ(fallbackObject["confidence"], 0);
}

} // namespace
} // namespace tovi

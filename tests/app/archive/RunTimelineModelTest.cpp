/*
 * Tests the static helpers of RunTimelineModel and the byte-count formatter. The meta text is
 * built from injected formatters, so only the choice and order of its parts are checked. The tests
 * also cover the tool-call summary, the deliverables list with its icons and detail, and
 * fileByteCount.
 */
#include "core/archive/RunTimelineModel.hpp"

#include "app/notes/NotesFixture.hpp"
#include "core/base/FileSize.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using notestest::epochSeconds;

// Each formatter returns a marked, predictable text, so the expected strings show plainly which
// part came from where.
RunTimelineModel::MetaFormatters fakeFormatters()
{
    return {[](SystemTime) { return QStringLiteral("TS"); }, [](std::int64_t ms) { return QString::number(ms) + "ms"; },
            [](std::int64_t t) { return QString::number(t) + " tok"; }};
}

TEST(RunTimelineModel, MetaTextLeavesOutEmptyParts)
{
    struct Case {
        const char* name;
        std::string project;
        std::int64_t durationMs;
        std::optional<std::int64_t> tokens;
        QString want;
    };
    // An empty project is left out, and so are zero or absent tokens. The duration stays even at 0
    // ms.
    const Case kCases[] = {
        {"all parts", "app", 1500, 42, QStringLiteral("TS \u00b7 app \u00b7 1500ms \u00b7 42 tok")},
        {"no project", "", 1500, 42, QStringLiteral("TS \u00b7 1500ms \u00b7 42 tok")},
        {"zero tokens", "app", 0, 0, QStringLiteral("TS \u00b7 app \u00b7 0ms")},
        {"absent tokens, no project", "", 0, std::nullopt, QStringLiteral("TS \u00b7 0ms")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NoteRun run = notestest::makeRun("r", epochSeconds(0), c.durationMs);
        run.project = c.project;
        run.tokens = c.tokens;
        EXPECT_EQ(RunTimelineModel::metaText(run, fakeFormatters()), c.want);
    }
}

TEST(RunTimelineModel, ToolSummary)
{
    struct Case {
        const char* name;
        std::vector<std::string> tools;
        QString want;
    };
    // In the last case there are eight calls in all. Distinct names are listed in first-seen order
    // as A×2 B C D; E and F are left out even though E appears twice.
    const Case kCases[] = {
        {"none", {}, QString()},
        {"one call", {"Bash"}, QStringLiteral("1 tool call \u00b7 Bash")},
        {"repeats", {"Read", "Read", "Bash"}, QStringLiteral("3 tool calls \u00b7 Read\u00d72  Bash")},
        {"only the first four names, all calls counted",
         {"A", "B", "A", "C", "D", "E", "F", "E"},
         QStringLiteral("8 tool calls \u00b7 A\u00d72  B  C  D")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunTimelineModel::toolSummary(c.tools), c.want);
    }
}

TEST(RunTimelineModel, DeliverablesSkipTheAnswerAndKeepOrder)
{
    NoteRun run = notestest::makeRun("r", epochSeconds(0));
    // The entry of kind "answer" is skipped and the other two keep their order.
    run.artifacts = {{"a1", "report.md", "file", "text/markdown", 1200},
                     {"ans", "answer.md", "answer", "text/markdown", 10},
                     {"a2", "change.diff", "diff", "text/x-diff", 5}};
    const auto list = RunTimelineModel::deliverables(run);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "a1");
    EXPECT_EQ(list[1].id, "a2");
    run.artifacts = {{"ans", "answer.md", "answer", "text/markdown", 10}};
    EXPECT_TRUE(RunTimelineModel::deliverables(run).empty());

    EXPECT_EQ(RunTimelineModel::kindIcon("diff"), "plusminus");
    EXPECT_EQ(RunTimelineModel::kindIcon("html"), "safari");
    EXPECT_EQ(RunTimelineModel::kindIcon("image"), "photo");
    EXPECT_EQ(RunTimelineModel::kindIcon("file"), "doc");
    EXPECT_EQ(RunTimelineModel::kindIcon("whatever"), "doc");
    // 1200 bytes shows as "1 KB".
    EXPECT_EQ(RunTimelineModel::deliverableDetail(list[0]), QStringLiteral("file \u00b7 1 KB"));
}

TEST(FileSize, FileStyleByteCounts)
{
    struct Case {
        std::int64_t bytes;
        const char* want;
    };
    // Units step by 1000 and round half up, so 1499 gives 1 KB and 1500 gives 2 KB. 999500 rounds
    // to 1000 KB and is shown as 1 MB. Zero reads "Zero KB", counts below 1000 stay in bytes with
    // the singular form at 1, and negative counts keep their sign.
    const Case kCases[] = {
        {0, "Zero KB"},      {1, "1 byte"},     {999, "999 bytes"},      {1000, "1 KB"},
        {1499, "1 KB"},      {1500, "2 KB"},    {999499, "999 KB"},      {999500, "1 MB"},
        {1234567, "1.2 MB"}, {1000000, "1 MB"}, {3040000000, "3.04 GB"}, {2500000000000, "2.5 TB"},
        {-2000, "-2 KB"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fileByteCount(c.bytes).toStdString(), c.want);
    }
}

} // namespace
} // namespace tovi::app

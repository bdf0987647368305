/*
 * Tests RunRowModel::of. It turns a note-and-run pair into a row with a done or failed tick taken
 * from the exit code, a meta line of duration and optional cost, and the note's title, project and
 * start time carried over.
 */
#include "core/archive/RunRowModel.hpp"

#include <gtest/gtest.h>

using tovi::NoteRunPair;
using tovi::app::RunRowModel;
using tovi::app::RunState;

namespace {

// Ids, title and start time are fixed, so each case varies only the exit code, cost, project and
// duration.
NoteRunPair entry(std::int32_t exitCode, std::optional<double> cost, std::string project, std::int64_t durationMs)
{
    NoteRunPair e;
    e.note.id = "n1";
    e.note.title = "Fix the build";
    e.run.id = "r1";
    e.run.exitCode = exitCode;
    e.run.costUsd = cost;
    e.run.project = std::move(project);
    e.run.durationMs = durationMs;
    e.run.startedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    return e;
}

} // namespace

TEST(RunRowModel, TickMetaLineAndChip)
{
    struct Case {
        const char* name;
        std::int32_t exit;
        std::optional<double> cost;
        const char* project;
        std::int64_t ms;
        RunState tick;
        const char* meta;
    };
    // Only exit 0 gives done. Cost shows only when positive: absent, 0.0 and -2.0 are all left
    // out, 0.004 shows as $0.00 and 1.235 as $1.24. Durations read 999 as 999ms, 61000 as 1m 1s,
    // 1500 as 2s, and 3600000 as 1h 0m.
    const Case kCases[] = {
        {"exit 0, no cost", 0, std::nullopt, "tovi", 999, RunState::done, "999ms"},
        {"exit 1, zero cost", 1, 0.0, "tovi", 61'000, RunState::failed, "1m 1s"},
        {"exit -1, a fraction of a cent", -1, 0.004, "", 1500, RunState::failed, "2s \u00B7 $0.00"},
        {"exit 0, a cost", 0, 1.235, "web", 3'600'000, RunState::done, "1h 0m \u00B7 $1.24"},
        {"negative cost", 0, -2.0, "web", 5, RunState::done, "5ms"},
        {"exit 137", 137, std::nullopt, "", 0, RunState::failed, "0ms"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const RunRowModel model = RunRowModel::of(entry(c.exit, c.cost, c.project, c.ms));
        EXPECT_EQ(model.tick, c.tick);
        EXPECT_EQ(model.metaLine, QString::fromUtf8(c.meta));
        EXPECT_EQ(model.project, QString::fromUtf8(c.project));
        EXPECT_EQ(model.title, QStringLiteral("Fix the build"));
        EXPECT_EQ(model.startedAt.toSecsSinceEpoch(), 1'800'000'000);
    }
}

TEST(RunRowModel, RelativeTextComesFromTheSharedFormatter)
{
    const RunRowModel model = RunRowModel::of(entry(0, std::nullopt, "", 1));
    // Three minutes after the start, measured from startedAt plus 180 s.
    EXPECT_EQ(model.relativeText(model.startedAt.addSecs(180)), QStringLiteral("3 min. ago"));
}

TEST(RunRowModel, TitleKeepsMarkupCharacters)
{
    NoteRunPair e = entry(0, std::nullopt, "", 1);
    // The title is carried over as plain text, with no escaping.
    e.note.title = "<b>x</b><img src=\"file:///etc/hostname\">";
    EXPECT_EQ(RunRowModel::of(e).title, QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">"));
}

/*
 * Fills a run row from a note and its run: the tick from the exit code, converted core strings,
 * and a meta line of duration and cost. The relative start text is worked out later against a
 * given now.
 */
#include "core/archive/RunRowModel.hpp"

#include "core/base/CoreConversions.hpp"
#include "core/base/Fmt.hpp"

namespace tovi::app {

RunRowModel RunRowModel::of(const NoteRunPair& entry)
{
    RunRowModel model;
    model.tick = runStateForExitCode(entry.run.exitCode);
    model.title = fromCore(entry.note.title);
    model.project = fromCore(entry.run.project);
    model.metaLine = metaLineOf(entry.run.durationMs, entry.run.costUsd);
    model.startedAt = fromCore(entry.run.startedAt);
    return model;
}

QString RunRowModel::metaLineOf(std::int64_t durationMs, std::optional<double> costUsd)
{
    QString line = Fmt::duration(durationMs);
    // A missing or zero cost leaves only the duration, for example "999ms"; 65,000 ms at 0.12
    // gives "1m 5s · $0.12".
    if (costUsd && *costUsd > 0)
        line += QStringLiteral(" \u00B7 ") + Fmt::dollars(*costUsd);
    return line;
}

QString RunRowModel::relativeText(const QDateTime& now) const { return Fmt::relative(startedAt, now); }

} // namespace tovi::app

/*
 * Turns one activity entry into the fields of a run row: a state from the exit code, the note
 * title, the project, a line with the duration and optional cost, and a UTC start time that
 * relativeText formats against a given now.
 */
#include "core/RunRowModel.hpp"

#include "core/Fmt.hpp"

namespace tovi::app {

QDateTime toQDateTime(std::chrono::system_clock::time_point time)
{
    // Truncates the time point to whole milliseconds since the epoch; anything finer is dropped.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

RunRowModel RunRowModel::of(const ActivityEntry& entry)
{
    RunRowModel model;
    model.tick = runStateForExitCode(entry.run.exitCode);
    model.title = QString::fromStdString(entry.note.title);
    model.project = QString::fromStdString(entry.run.project);
    model.metaLine = metaLineOf(entry.run.durationMs, entry.run.costUsd);
    model.startedAt = toQDateTime(entry.run.startedAt);
    return model;
}

QString RunRowModel::metaLineOf(std::int64_t durationMs, std::optional<double> costUsd)
{
    QString line = Fmt::duration(durationMs);
    // The cost is added only when present and above zero, after a middle dot; a zero or missing
    // cost leaves the duration alone.
    if (costUsd && *costUsd > 0)
        line += QStringLiteral(" \u00B7 ") + Fmt::dollars(*costUsd);
    return line;
}

QString RunRowModel::relativeText(const QDateTime& now) const { return Fmt::relative(startedAt, now); }

} // namespace tovi::app

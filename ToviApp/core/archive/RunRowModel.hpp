#pragma once
// What a run row shows of an NoteRunPair: the tick, the note's title, the project chip, the
// meta line ("999ms", "1m 5s · $0.12") and the start time for the relative text, which is worked
// out when the row is drawn. Pure; any thread.
#include "core/archive/RunState.hpp"
#include "store/NoteStore.hpp"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tovi::app {

struct RunRowModel {
    RunState tick = RunState::done;
    QString title;
    QString project; // empty: no chip
    QString metaLine;
    QDateTime startedAt;

    static RunRowModel of(const NoteRunPair& entry);
    // The duration, then " · " and "$%.2f" of the cost when there is one above 0.
    static QString metaLineOf(std::int64_t durationMs, std::optional<double> costUsd);
    // The start relative to `now` in the shared short formatter.
    QString relativeText(const QDateTime& now) const;

    bool operator==(const RunRowModel&) const = default;
};

} // namespace tovi::app

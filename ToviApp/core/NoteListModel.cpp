/*
 * Pure helpers for the notes list. They filter notes by title or project without regard to case,
 * group notes by recency into up to four buckets, and format times, run counts and the no-match
 * message. They also mark a note as failed by its last exit code.
 */
#include "core/NoteListModel.hpp"

#include "core/ArchiveTime.hpp"

namespace tovi::app::NoteListModel {

std::vector<NoteRecord> filter(const std::vector<NoteRecord>& notes, const QString& query)
{
    // An empty query returns the whole list unchanged, in the same order.
    if (query.isEmpty())
        return notes;
    const QString needle = query.toLower();
    std::vector<NoteRecord> out;
    for (const NoteRecord& note : notes) {
        if (QString::fromStdString(note.title).toLower().contains(needle) ||
            QString::fromStdString(note.project).toLower().contains(needle))
            out.push_back(note);
    }
    return out;
}

std::vector<Bucket> buckets(const std::vector<NoteRecord>& notes, const QDateTime& now, const QTimeZone& zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDate yesterday = today.addDays(-1);
    // 604800 seconds is seven days counted back from now, so "This week" is a rolling window and
    // not a calendar week.
    const QDateTime weekStart = now.addSecs(-604800);
    std::vector<Bucket> out = {{QStringLiteral("Today"), {}},
                               {QStringLiteral("Yesterday"), {}},
                               {QStringLiteral("This week"), {}},
                               {QStringLiteral("Earlier"), {}}};
    for (const NoteRecord& note : notes) {
        const QDateTime updated = toDateTime(note.updatedAt);
        const QDate day = updated.toTimeZone(zone).date();
        // Today and Yesterday compare calendar dates in the given zone; older notes are compared
        // by instant. For example, a note from three days ago lands in slot 2, and one from eight
        // days ago lands in slot 3, "Earlier".
        const std::size_t slot = day == today ? 0 : day == yesterday ? 1 : updated > weekStart ? 2 : 3;
        out[slot].notes.push_back(note);
    }
    // Buckets with no notes are dropped, and the rest keep the order Today, Yesterday, This week,
    // Earlier.
    std::erase_if(out, [](const Bucket& b) { return b.notes.empty(); });
    return out;
}

QString shortTime(const QDateTime& date, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    const QDateTime local = date.toTimeZone(zone);
    if (local.date() == now.toTimeZone(zone).date())
        return locale.toString(local, QStringLiteral("HH:mm"));
    // 518400 seconds is six days. A time from five days ago shows the weekday name, while one from
    // seven days ago shows the day and month, for example "3 Mar".
    if (date > now.addSecs(-518400))
        return locale.toString(local, QStringLiteral("ddd"));
    return locale.toString(local, QStringLiteral("d MMM"));
}

QString runCountText(std::int64_t count)
{
    // A count of exactly 1 gives "1 run"; every other count, including 0, takes "runs".
    return QString::number(count) + (count == 1 ? QStringLiteral(" run") : QStringLiteral(" runs"));
}

QString noMatchText(const QString& query)
{
    return QStringLiteral("Nothing matches \u201c") + query + QStringLiteral("\u201d.");
}

// Any non-zero exit code counts as failed, including negative ones.
bool isFailed(const NoteRecord& note) { return note.lastExitCode != 0; }

} // namespace tovi::app::NoteListModel

#include "core/archive/DayGroup.hpp"

#include "core/archive/ArchiveTime.hpp"

#include <unordered_map>

namespace tovi::app {

QString DayGroup::labelFor(const QDateTime& start, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDateTime local = start.toTimeZone(zone);
    if (local.date() == today)
        return QStringLiteral("Today");
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return locale.toString(local, QStringLiteral("dddd, d MMM"));
}

std::vector<DayGroup> DayGroup::group(const std::vector<NoteRunPair>& entries, const QDateTime& now, const QTimeZone& zone,
                                      const QLocale& locale)
{
    std::vector<DayGroup> groups;
    std::unordered_map<QString, std::size_t> slots;
    // Runs of one day sit together in a newest-first list: remember the last day's text.
    QDate lastDay;
    QString lastLabel;
    for (const NoteRunPair& entry : entries) {
        const QDateTime start = toDateTime(entry.run.startedAt);
        const QDate day = start.toTimeZone(zone).date();
        if (!lastLabel.isNull() && day == lastDay) {
            groups[slots[lastLabel]].entries.push_back(entry);
            continue;
        }
        lastDay = day;
        lastLabel = labelFor(start, now, zone, locale);
        auto [it, added] = slots.try_emplace(lastLabel, groups.size());
        if (added)
            groups.push_back({lastLabel, {}});
        groups[it->second].entries.push_back(entry);
    }
    return groups;
}

} // namespace tovi::app

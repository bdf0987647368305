/*
 * Prepares notes for a list view. It filters them by a case-insensitive substring of title or
 * project and groups them into Today, Yesterday, This week and Earlier relative to a given now and
 * zone. It also formats short times and labels. BucketRule works out its reference days once. When
 * the zone's offset is steady within four days of now, it classifies each time with millisecond
 * arithmetic instead of converting through QDateTime.
 */
#include "core/notes/NoteListModel.hpp"

#include "core/archive/ArchiveTime.hpp"

namespace tovi::app::NoteListModel {

std::vector<NoteRecord> filter(const std::vector<NoteRecord>& notes, const QString& query)
{
    // An empty query keeps every note, returned as a copy.
    if (query.isEmpty())
        return notes;
    const QString needle = query.toLower();
    std::vector<NoteRecord> out;
    for (const NoteRecord& note : notes) {
        if (QString::fromStdString(note.title).toLower().contains(needle)
            || QString::fromStdString(note.project).toLower().contains(needle))
            out.push_back(note);
    }
    return out;
}

namespace {

constexpr qint64 kDayMs = 86'400'000;
// Two UTC offsets differ by well under two days, so a time further than four days from now is in
// neither today nor yesterday.
constexpr qint64 kNearMs = 4 * kDayMs;

// The day a local time in milliseconds falls on, counted from 1970-01-01.
qint64 localDayNumber(qint64 localMs) { return localMs / kDayMs - (localMs % kDayMs < 0 ? 1 : 0); }

} // namespace

BucketRule::BucketRule(const QDateTime& now, const QTimeZone& zone)
    : m_zone(zone)
    , m_today(now.toTimeZone(zone).date())
    , m_yesterday(m_today.addDays(-1))
    , m_weekStart(now.toMSecsSinceEpoch() - 604'800'000)
    , m_near(now.toMSecsSinceEpoch() - kNearMs)
    , m_far(now.toMSecsSinceEpoch() + kNearMs)
{
    // With an invalid zone or a transition near now, m_offset stays unset and slotOf converts each
    // time instead.
    if (!zone.isValid())
        return;
    const QDateTime near = QDateTime::fromMSecsSinceEpoch(m_near, Qt::UTC);
    const QDateTime far = QDateTime::fromMSecsSinceEpoch(m_far, Qt::UTC);
    // A zone without transition data counts as steady only if it has no daylight time and the same
    // offset at both window ends.
    const bool steady = zone.hasTransitions()
                            ? zone.transitions(near, far).isEmpty()
                            : !zone.hasDaylightTime() && zone.offsetFromUtc(near) == zone.offsetFromUtc(far);
    if (!steady)
        return;
    m_offset = qint64(zone.offsetFromUtc(now)) * 1000;
    // localDayNumber floors, so -1 ms is day -1 rather than day 0.
    m_todayNumber = localDayNumber(now.toMSecsSinceEpoch() + *m_offset);
}

std::size_t BucketRule::slotOf(qint64 msecsSinceEpoch) const
{
    // Slot 2 means later than exactly seven days before now, not since a calendar week began.
    const std::size_t beforeToday = msecsSinceEpoch > m_weekStart ? 2 : 3;
    if (m_offset) {
        if (msecsSinceEpoch < m_near || msecsSinceEpoch >= m_far)
            return beforeToday;
        // With an offset of +2 h, 23:30 UTC becomes 01:30 local on the next day number.
        const qint64 day = localDayNumber(msecsSinceEpoch + *m_offset);
        return day == m_todayNumber ? 0 : day == m_todayNumber - 1 ? 1 : beforeToday;
    }
    if (m_zone.isValid() && (msecsSinceEpoch < m_near || msecsSinceEpoch >= m_far))
        return beforeToday;
    const QDate day = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toTimeZone(m_zone).date();
    return day == m_today ? 0 : day == m_yesterday ? 1 : beforeToday;
}

std::size_t BucketRule::slotOf(SystemTime time) const
{
    return slotOf(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count()));
}

std::vector<Bucket> buckets(const std::vector<NoteRecord>& notes, const QDateTime& now, const QTimeZone& zone)
{
    const BucketRule rule(now, zone);
    // Bucket order matches slots 0 to 3; emptied buckets are dropped afterwards, keeping notes in
    // input order.
    std::vector<Bucket> out = {{QStringLiteral("Today"), {}},
                               {QStringLiteral("Yesterday"), {}},
                               {QStringLiteral("This week"), {}},
                               {QStringLiteral("Earlier"), {}}};
    for (const NoteRecord& note : notes)
        out[rule.slotOf(note.updatedAt)].notes.push_back(note);
    std::erase_if(out, [](const Bucket& b) { return b.notes.empty(); });
    return out;
}

QString shortTime(const QDateTime& date, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    const QDateTime local = date.toTimeZone(zone);
    if (local.date() == now.toTimeZone(zone).date())
        return locale.toString(local, QStringLiteral("HH:mm"));
    // Six days counted from now as an instant, not in local calendar days; gives the abbreviated
    // weekday name.
    if (date > now.addSecs(-518400))
        return locale.toString(local, QStringLiteral("ddd"));
    return locale.toString(local, QStringLiteral("d MMM"));
}

QString runCountText(std::int64_t count)
{
    // Only exactly 1 is singular: "0 runs", "1 run", "2 runs".
    return QString::number(count) + (count == 1 ? QStringLiteral(" run") : QStringLiteral(" runs"));
}

QString noMatchText(const QString& query)
{
    return QStringLiteral("Nothing matches \u201c") + query + QStringLiteral("\u201d.");
}

// Any nonzero exit code counts, negative ones included.
bool isFailed(const NoteRecord& note) { return note.lastExitCode != 0; }

} // namespace tovi::app::NoteListModel

#pragma once
// The note list's decisions, kept out of the widgets: search, grouping by last update, a row's
// short time and its texts. Dates are read in the given time zone and locale. Pure.
#include "store/NoteRecord.hpp"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tovi::app {

namespace NoteListModel {

// The bucket a note falls in for one reference time and zone (0 Today, 1 Yesterday, 2 This week,
// 3 Earlier; see buckets()). Reading a time in a zone is costly, and a list of 20,000 notes is
// grouped on every keystroke: the rule reads the zone once, and a note's own time only when the
// zone changes its offset near today.
class BucketRule {
public:
    BucketRule(const QDateTime& now, const QTimeZone& zone);
    std::size_t slotOf(qint64 msecsSinceEpoch) const;
    std::size_t slotOf(SystemTime time) const;

private:
    QTimeZone m_zone;
    QDate m_today;
    QDate m_yesterday;
    qint64 m_weekStart = 0;
    // Times outside [m_near, m_far) are neither today nor yesterday whatever the zone's offset.
    qint64 m_near = 0;
    qint64 m_far = 0;
    // The zone's one offset over [m_near, m_far) when it keeps one, with today's day number in it.
    std::optional<qint64> m_offset;
    qint64 m_todayNumber = 0;
};

struct Bucket {
    QString label; // "Today", "Yesterday", "This week", "Earlier"
    std::vector<NoteRecord> notes;
    bool operator==(const Bucket&) const = default;
};

// Empty query: all notes. Otherwise the notes whose lower-cased title, else project, contains the
// lower-cased query as typed (spaces count), in list order.
std::vector<NoteRecord> filter(const std::vector<NoteRecord>& notes, const QString& query);
// Today, Yesterday (calendar days of `zone`), This week (later than now - 604,800 s), Earlier;
// empty buckets left out, list order kept inside each.
std::vector<Bucket> buckets(const std::vector<NoteRecord>& notes, const QDateTime& now, const QTimeZone& zone);

// "HH:mm" today, the short weekday when later than now - 518,400 s, else "d MMM".
QString shortTime(const QDateTime& date, const QDateTime& now, const QTimeZone& zone, const QLocale& locale);
// "1 run", "0 runs", "2 runs".
QString runCountText(std::int64_t count);
// "Nothing matches “q”."
QString noMatchText(const QString& query);
bool isFailed(const NoteRecord& note);

} // namespace NoteListModel

} // namespace tovi::app

/*
 * Checks the static helpers behind the notes list: searching notes by text, grouping them into
 * Today, Yesterday, This week and Earlier buckets in a given time zone, short time labels,
 * run-count wording, and failure judged by exit code. note() builds a minimal record whose cwd
 * comes from its id, so search tests can show that folders are not matched. Bucket and time tests
 * run in UTC and in a zone with summer time. A further test checks BucketRule against calendar
 * dates in several zones at every quarter hour within ten days of a few chosen instants.
 */
#include "core/notes/NoteListModel.hpp"

#include "app/notes/NotesFixture.hpp"
#include "core/archive/ArchiveTime.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

// An invalid QDateTime, the default, leaves updatedAt as a default-constructed SystemTime.
NoteRecord note(std::string id, std::string title, std::string project, QDateTime updated = {})
{
    NoteRecord n;
    n.id = std::move(id);
    n.title = std::move(title);
    n.project = std::move(project);
    // Every cwd contains "home", which the "folder and id are not searched" row relies on.
    n.cwd = "/home/dev/" + n.id;
    n.updatedAt = updated.isValid() ? toSystemTime(updated) : SystemTime{};
    n.runCount = 1;
    return n;
}

// UTC and a zone with summer time (its spring change falls on 2026-03-29).
struct Zone {
    const char* name;
    QTimeZone zone;
};
const Zone kZones[] = {{"UTC", QTimeZone::utc()}, {"Berlin", QTimeZone("Europe/Berlin")}};

std::vector<std::string> ids(const std::vector<NoteRecord>& notes)
{
    std::vector<std::string> out;
    for (const auto& n : notes)
        out.push_back(n.id);
    return out;
}

TEST(NoteListModel, SearchMatchesTitleOrProjectIgnoringCase)
{
    const std::vector<NoteRecord> notes = {note("a", "Fix login", "web"), note("b", "Write docs", "Api"),
                                           note("c", "two  spaces", "x"), note("d", "Other", "tools")};
    struct Case {
        const char* name;
        QString query;
        std::vector<std::string> want;
    };
    // "one space" finds a, b and c, whose titles contain a space, but not d ("Other", "tools").
    // Two spaces appear only in "two  spaces", so that query finds c alone.
    const Case kCases[] = {
        {"empty query keeps all", "", {"a", "b", "c", "d"}},
        {"capitals find small letters", "FIX", {"a"}},
        {"project matches", "api", {"b"}},
        {"spaces are not trimmed", "  ", {"c"}},
        {"one space", " ", {"a", "b", "c"}},
        {"folder and id are not searched", "home", {}},
        {"nothing", "zzz", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(NoteListModel::filter(notes, c.query)), c.want);
    }
    // The query is quoted with curly quotes in the message.
    EXPECT_EQ(NoteListModel::noMatchText("zzz"), QStringLiteral("Nothing matches \u201czzz\u201d."));
}

TEST(NoteListModel, BucketsByCalendarDayAndRollingWeek)
{
    for (const Zone& z : kZones) {
        SCOPED_TRACE(z.name);
        // 10:00 local on 2026-03-30, the day after the spring change in Berlin.
        const QDateTime now = QDateTime(QDate(2026, 3, 30), QTime(10, 0), z.zone).toUTC();
        auto local = [&](int day, int h, int m) { return QDateTime(QDate(2026, 3, day), QTime(h, m), z.zone).toUTC(); };
        // In Berlin, 23:50 and 00:00 on the 29th both fall on the 23-hour spring-change day, and
        // both must count as yesterday.
        const std::vector<NoteRecord> notes = {
            note("today", "t", "", local(30, 0, 1)),
            note("yesterday-late", "t", "", local(29, 23, 50)),
            note("yesterday-early", "t", "", local(29, 0, 0)),
            note("three-days", "t", "", now.addDays(-3)),
            note("week-exact", "t", "", now.addSecs(-604800)),
            note("week-minus-1", "t", "", now.addSecs(-604799)),
            note("old", "t", "", now.addDays(-40)),
        };
        const auto buckets = NoteListModel::buckets(notes, now, z.zone);
        ASSERT_EQ(buckets.size(), 4u);
        EXPECT_EQ(buckets[0].label, "Today");
        EXPECT_EQ(ids(buckets[0].notes), (std::vector<std::string>{"today"}));
        EXPECT_EQ(buckets[1].label, "Yesterday");
        // Within a bucket the notes keep the order listed here, which is both input order and
        // newest first.
        EXPECT_EQ(ids(buckets[1].notes), (std::vector<std::string>{"yesterday-late", "yesterday-early"}));
        EXPECT_EQ(buckets[2].label, "This week");
        EXPECT_EQ(ids(buckets[2].notes), (std::vector<std::string>{"three-days", "week-minus-1"}));
        EXPECT_EQ(buckets[3].label, "Earlier");
        EXPECT_EQ(ids(buckets[3].notes), (std::vector<std::string>{"week-exact", "old"}));
    }
}

TEST(NoteListModel, BucketRuleAgreesWithCalendarDaysInEveryZone)
{
    // The rule skips reading each note's time in the zone where the zone keeps one offset around
    // today; every quarter hour within ten days of now must still land where the calendar puts it.
    const char* const kZoneIds[] = {"UTC",
                                    "Europe/Berlin",
                                    "America/New_York",
                                    "Asia/Kolkata",
                                    "Pacific/Kiritimati",
                                    "Pacific/Pago_Pago",
                                    "Australia/Lord_Howe"};
    struct Now {
        const char* name;
        QDateTime at;
    };
    const Now kNows[] = {
        {"steady summer", QDateTime(QDate(2026, 6, 17), QTime(0, 20), Qt::UTC)},
        {"spring change", QDateTime(QDate(2026, 3, 30), QTime(10, 0), Qt::UTC)},
        {"autumn change", QDateTime(QDate(2026, 10, 26), QTime(23, 50), Qt::UTC)},
        {"new year", QDateTime(QDate(2027, 1, 1), QTime(12, 0), Qt::UTC)},
    };
    for (const char* id : kZoneIds) {
        const QTimeZone zone(id);
        ASSERT_TRUE(zone.isValid()) << id;
        for (const Now& now : kNows) {
            SCOPED_TRACE(std::string(id) + ", " + now.name);
            // A BucketRule is built once per zone and instant. slotOf then maps each time to a
            // bucket index from 0 to 3, matching the order of the bucket labels.
            const NoteListModel::BucketRule rule(now.at, zone);
            const QDate today = now.at.toTimeZone(zone).date();
            // 960 steps of 900 s cover 864000 s, or ten days, on each side of now. The extra 7 s
            // keeps each instant off the exact quarter hour.
            for (qint64 step = -960; step <= 960; ++step) {
                const QDateTime t = now.at.addSecs(step * 900 + 7);
                const QDate day = t.toTimeZone(zone).date();
                // The reference uses calendar dates in the zone for today and yesterday, then a
                // strict "later than seven days ago" for this week. Under this rule, times on
                // later days than today come out as 2.
                const std::size_t want = day == today                  ? 0
                                         : day == today.addDays(-1)    ? 1
                                         : t > now.at.addSecs(-604800) ? 2
                                                                       : 3;
                // ASSERT stops at the first mismatch instead of reporting thousands of failures
                // for one broken zone.
                ASSERT_EQ(rule.slotOf(toSystemTime(t)), want) << t.toString(Qt::ISODate).toStdString();
            }
        }
    }
}

TEST(NoteListModel, EmptyBucketsAreLeftOut)
{
    const QDateTime now = notestest::utc(2026, 5, 10, 12);
    const auto buckets = NoteListModel::buckets({note("a", "t", "", now.addDays(-30))}, now, QTimeZone::utc());
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].label, "Earlier");
    // An empty note list gives no buckets at all.
    EXPECT_TRUE(NoteListModel::buckets({}, now, QTimeZone::utc()).empty());
}

TEST(NoteListModel, ShortTimeByAge)
{
    // The en_GB locale fixes the expected forms: 24-hour times, short weekday names, and the day
    // before the month.
    const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    for (const Zone& z : kZones) {
        SCOPED_TRACE(z.name);
        const QDateTime now = QDateTime(QDate(2026, 3, 31), QTime(9, 30), z.zone); // a Tuesday
        struct Case {
            const char* name;
            QDateTime date;
            const char* want;
        };
        const Case kCases[] = {
            {"today", QDateTime(QDate(2026, 3, 31), QTime(9, 5), z.zone), "09:05"},
            {"midnight today", QDateTime(QDate(2026, 3, 31), QTime(0, 0), z.zone), "00:00"},
            {"yesterday 23:59", QDateTime(QDate(2026, 3, 30), QTime(23, 59), z.zone), "Mon"},
            {"six days less a second", now.addSecs(-518399), "Wed"},
            {"exactly six days", now.addSecs(-518400), "25 Mar"},
            {"long ago", QDateTime(QDate(2025, 3, 3), QTime(12, 0), z.zone), "3 Mar"},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(NoteListModel::shortTime(c.date, now, z.zone, locale).toStdString(), c.want);
        }
    }
}

TEST(NoteListModel, RunCountAndOutcome)
{
    // Only a count of exactly 1 takes the singular, so 0 reads "0 runs".
    EXPECT_EQ(NoteListModel::runCountText(0), "0 runs");
    EXPECT_EQ(NoteListModel::runCountText(1), "1 run");
    EXPECT_EQ(NoteListModel::runCountText(2), "2 runs");
    NoteRecord n = note("a", "t", "");
    // Any nonzero exit code, negative ones included, counts as failed. Only 0 does not.
    for (int code : {1, -1, 255}) {
        n.lastExitCode = code;
        EXPECT_TRUE(NoteListModel::isFailed(n)) << code;
    }
    n.lastExitCode = 0;
    EXPECT_FALSE(NoteListModel::isFailed(n));
}

} // namespace
} // namespace tovi::app

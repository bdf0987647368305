#include "core/base/Fmt.hpp"

#include "core/base/Clock.hpp"

#include <QLocale>
#include <QTimeZone>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace tovi::app {
namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

UDate toUDate(const QDateTime& date) { return UDate(date.toMSecsSinceEpoch()); }

// The locale (the default QLocale: the system one unless the application set another) and zone
// the texts follow, read at every call so the cached formatters below notice a change.
struct Surroundings {
    QString locale;
    QByteArray zone;
    bool operator==(const Surroundings&) const = default;
};

// The system zone's id, looked up again only when TZ changes: without TZ the lookup reads the
// file system, which would cost more than the text itself. (A zone changed under a running
// process is noticed at the next start, as by the C library.)
QByteArray systemZoneId()
{
    thread_local QByteArray tzSeen;
    thread_local QByteArray zoneId;
    thread_local bool resolved = false;
    const QByteArray tz = qgetenv("TZ");
    if (!resolved || tz != tzSeen) {
        tzSeen = tz;
        zoneId = QTimeZone::systemTimeZoneId();
        resolved = true;
    }
    return zoneId;
}

Surroundings currentSurroundings() { return {QLocale().name(), systemZoneId()}; }

icu::Locale icuLocale(const Surroundings& s) { return icu::Locale(s.locale.toUtf8().constData()); }

icu::TimeZone* icuZone(const Surroundings& s)
{
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(s.zone.constData()));
}

// The shared formatters, built once per thread (ICU formatters are not thread-safe to share) and
// rebuilt only when the locale or zone changed.
struct SharedFormatters {
    Surroundings surroundings;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    std::unique_ptr<icu::DateFormat> timestamp;
};

SharedFormatters& shared()
{
    thread_local SharedFormatters formatters;
    const Surroundings now = currentSurroundings();
    if (!formatters.calendar || !(formatters.surroundings == now)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icuLocale(now);
        formatters.surroundings = now;
        formatters.calendar.reset(icu::Calendar::createInstance(icuZone(now), locale, status));
        status = U_ZERO_ERROR;
        formatters.relative = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_SHORT,
                                                                               UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            formatters.relative.reset();
        formatters.timestamp.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                           icu::DateFormat::kShort, locale));
        if (formatters.timestamp)
            formatters.timestamp->adoptTimeZone(icuZone(now));
    }
    return formatters;
}

// The count of the largest calendar unit in which `date` differs from `now`, signed (past dates
// negative), counted in `calendar`'s zone so a day across a daylight-saving change is one day.
std::pair<double, URelativeDateTimeUnit> largestUnit(icu::Calendar& calendar, const QDateTime& date, const QDateTime& now)
{
    static constexpr std::pair<UCalendarDateFields, URelativeDateTimeUnit> kUnits[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    // Within an hour no larger unit can count one, whatever the zone: skip the calendar.
    const qint64 elapsedMs = now.msecsTo(date);
    if (std::llabs(elapsedMs) < 3'600'000) {
        const qint64 seconds = elapsedMs / 1000;
        if (seconds / 60 != 0)
            return {double(seconds / 60), UDAT_REL_UNIT_MINUTE};
        return {double(seconds), UDAT_REL_UNIT_SECOND};
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(now), status);
    const UDate target = toUDate(date);
    for (const auto& [field, unit] : kUnits) {
        status = U_ZERO_ERROR;
        const int32_t count = calendar.fieldDifference(target, field, status);
        if (U_SUCCESS(status) && count != 0)
            return {double(count), unit};
    }
    return {0.0, UDAT_REL_UNIT_SECOND};
}

QString relativeText(icu::RelativeDateTimeFormatter& formatter, icu::Calendar& calendar, const QDateTime& date,
                     const QDateTime& now)
{
    const auto [count, unit] = largestUnit(calendar, date, now);
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // Under a second in the past counts zero: keep the past direction (-0, see relative()).
    formatter.formatNumeric(count == 0 ? -0.0 : count, unit, text, status);
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

QString weekday(const QDateTime& date)
{
    const Surroundings s = currentSurroundings();
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"EEEE"), icuLocale(s), status);
    if (U_FAILURE(status))
        return QString();
    format.adoptTimeZone(icuZone(s));
    icu::UnicodeString text;
    format.format(toUDate(date), text);
    return fromIcu(text);
}

} // namespace

QString Fmt::fixed(double value, int precision)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString Fmt::dollars(double usd) { return QLatin1Char('$') + fixed(usd, 2); }

QString Fmt::duration(std::int64_t ms)
{
    if (ms <= 999)
        return QString::number(ms) + QLatin1String("ms");
    const double s = double(ms) / 1000.0;
    if (s < 60)
        return fixed(s, 0) + QLatin1Char('s');
    const std::int64_t secs = std::int64_t(s);
    if (secs > 3599)
        return QString::number(secs / 3600) + QLatin1String("h ") + QString::number((secs / 60) % 60) + QLatin1Char('m');
    return QString::number(secs / 60) + QLatin1String("m ") + QString::number(secs % 60) + QLatin1Char('s');
}

QString Fmt::shortTokens(std::int64_t n)
{
    if (n <= 999)
        return QString::number(n);
    if (n > 999'999)
        return fixed(double(n) / 1'000'000.0, 1) + QLatin1Char('M');
    const double k = double(n) / 1000.0;
    if (k >= 100)
        return QString::number(std::llround(k)) + QLatin1Char('k');
    return fixed(k, 1) + QLatin1Char('k');
}

QString Fmt::tokens(std::int64_t n) { return shortTokens(n) + QLatin1String(" tok"); }

QString Fmt::shortCost(double usd)
{
    if (usd >= 1000)
        return QLatin1Char('$') + fixed(usd / 1000.0, 1) + QLatin1Char('k');
    return dollars(usd);
}

QString Fmt::bigCost(double usd)
{
    UErrorCode status = U_ZERO_ERROR;
    // The C/POSIX locale has no currency conventions (ICU's root pattern writes "$ 53.55"): US
    // English stands in for it.
    const bool plainC = QLocale().language() == QLocale::C;
    const icu::Locale locale = plainC ? icu::Locale("en_US") : icuLocale(currentSurroundings());
    const icu::CurrencyUnit usdUnit(u"USD", status);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString text = icu::number::NumberFormatter::withLocale(locale)
                                            .unit(usdUnit)
                                            .precision(icu::number::Precision::fixedFraction(2))
                                            .formatDouble(usd, status)
                                            .toString(status);
        if (U_SUCCESS(status) && !text.isEmpty())
            return fromIcu(text);
    }
    return dollars(usd);
}

std::optional<QString> Fmt::ambient(const std::optional<QDateTime>& lastActed, const Clock& clock)
{
    return ambient(lastActed, clock.now());
}

std::optional<QString> Fmt::ambient(const std::optional<QDateTime>& lastActed, const QDateTime& now)
{
    if (!lastActed)
        return std::nullopt;
    const qint64 elapsedMs = lastActed->msecsTo(now);
    if (elapsedMs < 60'000)
        return QStringLiteral("Acting now");
    const QString prefix = QStringLiteral("Last note acted ");
    if (elapsedMs < 86'400'000) {
        // A formatter of its own in the narrow style, built per call like the weekday's.
        const Surroundings s = currentSurroundings();
        UErrorCode status = U_ZERO_ERROR;
        icu::RelativeDateTimeFormatter narrow(icuLocale(s), nullptr, UDAT_STYLE_NARROW, UDISPCTX_CAPITALIZATION_NONE,
                                              status);
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icuZone(s), icuLocale(s), status));
        if (U_FAILURE(status))
            return prefix;
        return prefix + relativeText(narrow, *calendar, *lastActed, now);
    }
    return prefix + weekday(*lastActed);
}

QString Fmt::relative(const QDateTime& date, const QDateTime& now)
{
    SharedFormatters& formatters = shared();
    if (!formatters.relative || !formatters.calendar)
        return QString();
    if (now.msecsTo(date) >= 0) {
        // A date not before its reference is a clock that has not caught up (a note newer than the
        // view's minute): "0 sec. ago". ICU takes the direction from the sign bit, so -0 is past.
        icu::UnicodeString text;
        UErrorCode status = U_ZERO_ERROR;
        formatters.relative->formatNumeric(-0.0, UDAT_REL_UNIT_SECOND, text, status);
        return U_SUCCESS(status) ? fromIcu(text) : QString();
    }
    return relativeText(*formatters.relative, *formatters.calendar, date, now);
}

QString Fmt::timestamp(const QDateTime& date)
{
    SharedFormatters& formatters = shared();
    if (!formatters.timestamp)
        return QString();
    icu::UnicodeString text;
    formatters.timestamp->format(toUDate(date), text);
    return fromIcu(text);
}

} // namespace tovi::app

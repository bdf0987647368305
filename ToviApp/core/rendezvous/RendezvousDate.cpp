/*
 * Parses an RFC 3339 date-time from the rendezvous service into a UTC QDateTime. The text must
 * match the whole pattern, and both date and time must be valid calendar values. The offset is
 * folded into a fixed-offset zone before conversion, so anything that does not parse gives an
 * empty result rather than a guess.
 */
#include "core/rendezvous/RendezvousDate.hpp"

#include <QRegularExpression>
#include <QTimeZone>

namespace tovi::app {

std::optional<QDateTime> parseRendezvousDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt]([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?(?:([Zz])|([+-])([0-9]{2}):([0-9]{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Every group used here is all digits by the pattern, so toInt cannot fail on it.
    auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    // The fraction is padded and cut to three digits: ".5" becomes "500", so 500 ms, and ".123456"
    // becomes "123", so 123 ms.
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        milliseconds = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern allows month 02 day 30 or hour 24; QDate and QTime reject them here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Group 8 is the "Z" branch; when it is empty, the pattern guarantees the sign and the
    // two-digit hours and minutes matched.
    if (match.captured(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // For example, "+05:30" gives (5*60+30)*60 = 19800 seconds and "-05:30" gives -19800.
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime local(date, time, QTimeZone(offsetSeconds));
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

} // namespace tovi::app

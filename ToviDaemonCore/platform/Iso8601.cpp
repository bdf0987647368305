/*
 * Formats and parses UTC timestamps by splitting a time point into calendar days and a time of day
 * with chrono's civil-calendar types. Formatting floors before splitting, so the output never
 * rounds up to the next second. Parsing checks each fixed position by hand, then validates the
 * date and the clock fields before building the time point.
 */
#include "platform/Iso8601.hpp"

#include <cstdio>

namespace tovi {

SystemTime floorToSecond(SystemTime time) { return std::chrono::floor<std::chrono::seconds>(time); }

std::string formatIso8601(SystemTime time)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    // Flooring to days keeps the time of day between 0 and 86399 s even before 1970: one second
    // before the epoch gives 1969-12-31T23:59:59Z.
    const auto days = floor<std::chrono::days>(seconds);
    const year_month_day ymd{days};
    const hh_mm_ss hms{seconds - days};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

std::optional<SystemTime> parseIso8601(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20)
        return std::nullopt;
    // Each field has at most four digits, so out stays at or below 9999 and cannot overflow.
    auto digits = [&](size_t at, size_t count, int& out) {
        out = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!digits(0, 4, y) || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' || !digits(8, 2, d) || text[10] != 'T'
        || !digits(11, 2, h) || text[13] != ':' || !digits(14, 2, mi) || text[16] != ':' || !digits(17, 2, s)
        || text[19] != 'Z')
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() rejects dates such as 2025-02-30, and s > 59 rejects a leap second "23:59:60".
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const sys_seconds value = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    // The clock counts nanoseconds in 64 bits (years 1678 to 2262); a time outside that range
    // would overflow, so it does not decode.
    if (value < time_point_cast<seconds>(SystemTime::min()) || value > time_point_cast<seconds>(SystemTime::max()))
        return std::nullopt;
    return value;
}

} // namespace tovi

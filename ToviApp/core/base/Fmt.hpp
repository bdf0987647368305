#pragma once
// Display texts for durations, token counts, costs and times, shared by every window so the same
// quantity reads the same everywhere. Numbers are plain decimal without grouping. Printf-style
// formats ("%.1f") are written with std::to_chars, which rounds halves to even like printf but
// never follows the C locale (Qt sets it from the environment; a German one writes "1,5").
// relative and timestamp use the current locale and time zone (ICU); their formatters are built
// once per thread and reused. Every function may be called from any thread.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tovi::app {

class Clock;

class Fmt {
public:
    // "999ms", "2s", "1m 0s", "1h 0m"; see the .cpp for the exact steps.
    static QString duration(std::int64_t ms);
    // "999 tok", "1.0k tok", "100k tok", "1.0M tok".
    static QString tokens(std::int64_t n);
    // No date: nothing. Under 60 s ago (or in the future): "Acting now". Under a day: "Last note
    // acted " and the narrow relative text ("2h ago"); else "Last note acted " and the weekday.
    static std::optional<QString> ambient(const std::optional<QDateTime>& lastActed, const Clock& clock);
    static std::optional<QString> ambient(const std::optional<QDateTime>& lastActed, const QDateTime& now);
    // `date` relative to `now`, short units ("5 min. ago"), counted in the largest calendar unit
    // (year, month, week, day, hour, minute, second) whose count is not zero. A date at or after
    // `now` reads as zero seconds in the past ("0 sec. ago").
    static QString relative(const QDateTime& date, const QDateTime& now);
    // Medium date and short time ("Dec 12, 2026, 5:50 PM").
    static QString timestamp(const QDateTime& date);

    // The usage view's formatters.
    static QString bigCost(double usd);         // "$1,234.50" in the current locale
    static QString shortCost(double usd);       // "$999.99", "$1.0k"
    static QString shortTokens(std::int64_t n); // tokens() without " tok"

    // printf "%.<precision>f" of `value`, always with a decimal point.
    static QString fixed(double value, int precision);
    // printf "$%.2f".
    static QString dollars(double usd);
};

} // namespace tovi::app

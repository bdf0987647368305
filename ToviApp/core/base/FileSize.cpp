/*
 * Writes a signed byte count in decimal units. Counts under 1000 are written in bytes; larger ones
 * are divided by 1000 per unit, rounded to that unit's decimals and passed through trimmedNumber.
 */
#include "core/base/FileSize.hpp"

#include <cmath>

namespace tovi::app {

namespace {

QString trimmedNumber(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Trimming applies only to text with a point, so "100" from zero decimals keeps its zeros,
    // "1.50" becomes "1.5" and "2.00" becomes "2".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

} // namespace

QString fileByteCount(std::int64_t bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude < 1000)
        return sign + QString::number(static_cast<qint64>(magnitude))
               + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr Unit kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    double value = magnitude / 1000;
    for (std::size_t i = 0; i < std::size(kUnits); ++i) {
        const double scale = std::pow(10.0, kUnits[i].decimals);
        const double rounded = std::round(value * scale) / scale;
        // Rounding comes before the test. For 999,950 bytes, 999.95 rounds to 1000 KB, so the loop
        // moves on and writes "1 MB"; EB takes whatever is left.
        if (rounded < 1000 || i + 1 == std::size(kUnits))
            return sign + trimmedNumber(rounded, kUnits[i].decimals) + u' ' + QLatin1String(kUnits[i].name);
        value /= 1000;
    }
    return {};
}

} // namespace tovi::app

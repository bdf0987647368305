#pragma once
// Dates in rendezvous service replies: RFC 3339 date-times with or without fractional seconds,
// with "Z" or any numeric offset. Pure; any thread.
#include <QDateTime>
#include <QString>

#include <optional>

namespace tovi::app {

// The instant in UTC; absent for anything else. Fractions beyond milliseconds are cut.
std::optional<QDateTime> parseRendezvousDate(const QString& text);

} // namespace tovi::app

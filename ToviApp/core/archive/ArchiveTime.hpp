#pragma once
// Converts between the archive's time points and the application's QDateTime (UTC, milliseconds).
#include "platform/Iso8601.hpp"

#include <QDateTime>

#include <chrono>

namespace tovi::app {

inline SystemTime toSystemTime(const QDateTime& time)
{
    return SystemTime{
        std::chrono::duration_cast<SystemTime::duration>(std::chrono::milliseconds(time.toMSecsSinceEpoch()))};
}

inline QDateTime toDateTime(SystemTime time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace tovi::app

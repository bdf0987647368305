/*
 * Builds the application's log sink, a callable that maps each LogLevel onto the matching ToviLog
 * call so every message goes through the queued log writer.
 */
#include "core/base/ServiceLog.hpp"

#include "core/base/ToviLog.hpp"

namespace tovi::app {

LogSink applicationLogSink()
{
    return [](LogLevel level, const QString& category, const QString& message) {
        // There is one case per level and no default.
        switch (level) {
        case LogLevel::debug:
            ToviLog::debug(category, message);
            break;
        case LogLevel::info:
            ToviLog::info(category, message);
            break;
        case LogLevel::warn:
            ToviLog::warn(category, message);
            break;
        case LogLevel::error:
            ToviLog::error(category, message);
            break;
        }
    };
}

} // namespace tovi::app

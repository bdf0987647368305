#include "core/base/DaemonLog.hpp"

namespace tovi::app {

ToviLog::Level DaemonLog::logLevel(LineSink::Level level)
{
    switch (level) {
    case LineSink::Level::debug:
        return ToviLog::Level::debug;
    case LineSink::Level::info:
        return ToviLog::Level::info;
    case LineSink::Level::warn:
        return ToviLog::Level::warn;
    }
    return ToviLog::Level::warn;
}

void DaemonLog::append(LineSink::Level level, std::string_view line)
{
    // A line that began with a line feed (the shutdown line stands on a line of its own on the
    // stream) is kept without it: the log line has its own start.
    while (!line.empty() && line.front() == '\n')
        line.remove_prefix(1);
    ToviLog::appendToFileOnly(logLevel(level), QString::fromLatin1(kCategory),
                              QString::fromUtf8(line.data(), qsizetype(line.size())));
}

void DaemonLog::install() { LineSink::install(&DaemonLog::append); }

} // namespace tovi::app

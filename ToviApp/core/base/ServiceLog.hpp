#pragma once
// Where the reachability services write their log lines: main() hands them applicationLogSink()
// (the application log), tests a recorder. Called on the GUI thread; returns at once.
#include <QString>

#include <functional>

namespace tovi::app {

enum class LogLevel { debug, info, warn, error };

using LogSink = std::function<void(LogLevel level, const QString& category, const QString& message)>;

// Writes through ToviLog at the given level.
LogSink applicationLogSink();

} // namespace tovi::app

#pragma once
// The daemon core's lines in the application's log. The core writes its lines to its own streams
// (files::logLine, files::printLine); installed at start, this hands each of them to ToviLog as well,
// category "tovi.daemon", at the level the core gave each line: failures on standard error at WARN,
// routine lines (standard output, and the standard-error lines that report a success or a routine
// fact) at INFO, per-request and per-run lines at DEBUG. The streams already hold the line, so only
// the log file gets it.
#include "core/base/ToviLog.hpp"
#include "platform/LineSink.hpp"

#include <string_view>

namespace tovi::app {

class DaemonLog {
public:
    static constexpr const char* kCategory = "tovi.daemon";

    DaemonLog() = delete;

    // Once, at the application's start (before the daemon core writes anything worth keeping).
    static void install();
    // The receiver install() gives the core: one line to the log file.
    static void append(LineSink::Level level, std::string_view line);
    static ToviLog::Level logLevel(LineSink::Level level);
};

} // namespace tovi::app

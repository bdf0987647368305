#pragma once
// The application's log: one line per entry, "<UTC time with ms>  <LEVEL>  <category>  <message>",
// written to standard error and appended to $XDG_STATE_HOME/Tovi/tovi.log (folder 0700, files
// 0600), which moves to tovi.log.1 once it is over 1,048,576 bytes (one backup kept). Callers on
// any thread pay only for building the line; writing happens on the serial queue "tovi.app.log".
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>

#include <QDateTime>

namespace tovi::app {

class ToviLog {
public:
    static void debug(const QString& category, const QString& message);
    static void info(const QString& category, const QString& message);
    static void warn(const QString& category, const QString& message);
    static void error(const QString& category, const QString& message);

    // Waits until every line logged before the call is written, at most `timeout`. True when done.
    static bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // The log folder ($XDG_STATE_HOME/Tovi).
    static std::filesystem::path folder();

    // Test seams: another folder, another clock (null restores the defaults).
    static void setFolderForTesting(const std::filesystem::path& folder);
    static void setNowForTesting(std::function<QDateTime()> now);
};

} // namespace tovi::app

#pragma once
// The application's log: one line per entry, "<UTC time with ms>  <LEVEL>  <category>  <message>",
// written to standard error and appended to $XDG_STATE_HOME/Tovi/tovi.log (folder 0700, files
// 0600), which moves to tovi.log.1 once it is over 1,048,576 bytes (one backup kept). Callers on
// any thread pay only for building the line; writing happens in call order on the serial queue
// "tovi.app.log". File errors are swallowed: the line then reaches standard error only. Lines
// still queued at exit are lost unless main() calls flush().
#include <QDateTime>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>

namespace tovi::app {

class ToviLog {
public:
    static void debug(const QString& category, const QString& message);
    static void info(const QString& category, const QString& message);
    static void warn(const QString& category, const QString& message);
    static void error(const QString& category, const QString& message);

    enum class Level { debug, info, warn, error };
    // A line its writer has already put on standard error or output itself: appended to the log
    // file only, so the streams do not get it twice.
    static void appendToFileOnly(Level level, const QString& category, const QString& message);

    // Waits until every line logged before the call is written, at most `timeout`. True when done.
    static bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // The log folder ($XDG_STATE_HOME/Tovi, or the folder set for testing).
    static std::filesystem::path folder();
    static std::filesystem::path file() { return folder() / "tovi.log"; }

    // The line as written for these parts (with its line feed).
    static QByteArray formatLine(const QDateTime& when, const char* level, const QString& category, const QString& message);

    // Test seams, defined in test builds only (TOVI_TEST_BUILD): another folder, another clock (an
    // empty path or function restores the default). Lines logged before the call still go to the
    // old folder.
    static void setFolderForTesting(const std::filesystem::path& folder);
    static void setNowForTesting(std::function<QDateTime()> now);

    static constexpr std::uintmax_t kRotateAbove = 1'048'576;

private:
    static void emit(const char* level, const QString& category, const QString& message, bool toStandardError = true);
};

} // namespace tovi::app

/*
 * Checks that the application's log sink writes a line to tovi.log for each LogLevel, with a level
 * word the sink maps from it, under a temporary folder set for the test.
 */
#include "core/base/ServiceLog.hpp"

#include "core/base/ToviLog.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

TEST(ServiceLog, TheApplicationSinkWritesEachLevelToTheApplicationLog)
{
    QTemporaryDir folder;
    ToviLog::setFolderForTesting(folder.path().toStdString());
    const LogSink sink = applicationLogSink();
    sink(LogLevel::debug, "tovi.bonjour", "listener cancelled");
    sink(LogLevel::info, "tovi.health", "status STARTING → GREEN");
    sink(LogLevel::warn, "tovi.tunnel", "cloudflared stuck starting >45s — restarting");
    sink(LogLevel::error, "tovi.bonjour", "failed: x");
    // The flush must succeed before the file is read. The folder is then set back with an empty
    // value so later logging does not go into this soon-removed folder.
    ASSERT_TRUE(ToviLog::flush());
    ToviLog::setFolderForTesting({});

    QFile file(folder.filePath("tovi.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Level words are padded to five characters and followed by two spaces: "INFO" becomes "INFO"
    // plus three spaces before the category.
    for (const char* line :
         {"DEBUG  tovi.bonjour  listener cancelled", "INFO   tovi.health  status STARTING → GREEN",
          "WARN   tovi.tunnel  cloudflared stuck starting >45s — restarting", "ERROR  tovi.bonjour  failed: x"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

} // namespace
} // namespace tovi::app

// The daemon core's lines reach the application's log once its sink is installed: each with its
// level and the category "tovi.daemon", while the streams keep exactly the lines they had; the
// application's own hot-key warning goes to the same file.
#include "core/base/DaemonLog.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/HttpClient.hpp"
#include "core/base/ToviLog.hpp"
#include "core/quicksend/QuickSend.hpp"
#include "platform/Files.hpp"
#include "platform/LineSink.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeDaemonEndpoint.hpp"
#include "support/app/FakeHotKeyPort.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tovi::app {
namespace {

using tovi::testing::readFile;
using tovi::testing::TempDir;
using tovi::testing::writeFile;

// Every expected log line starts with this stamp, which is the fixed clock from SetUp as ToviLog
// writes it.
constexpr const char* kWhen = "2025-01-31T09:15:02.417Z";

class DaemonLogTest : public ::testing::Test {
protected:
    // Points ToviLog at a folder inside the temporary directory and pins its clock, then installs
    // the daemon sink so files::logLine and files::printLine also write to tovi.log.
    void SetUp() override
    {
        ToviLog::setFolderForTesting(m_dir.path() / "Tovi");
        ToviLog::setNowForTesting([] { return QDateTime(QDate(2025, 1, 31), QTime(9, 15, 2, 417), Qt::UTC); });
        DaemonLog::install();
    }
    void TearDown() override
    {
        // The sink is removed first so no later daemon line reaches the log, then both overrides
        // are cleared so other tests see ToviLog's defaults.
        LineSink::install({});
        ToviLog::flush();
        ToviLog::setNowForTesting({});
        ToviLog::setFolderForTesting({});
    }
    std::string logText() const
    {
        // Flushes first so every line written so far is in the file before it is read.
        EXPECT_TRUE(ToviLog::flush());
        return readFile(m_dir.path() / "Tovi/tovi.log");
    }
    TempDir m_dir;
};

TEST_F(DaemonLogTest, EachLineReachesTheLogWithItsLevelAndCategoryAndTheStreamsKeepTheirs)
{
    const std::filesystem::path settings = m_dir.path() / "defaults.json";
    // The JSON is malformed, so reading any value from it makes UserDefaults write the
    // damaged-settings line.
    writeFile(settings, "{\"port\": 7777, oops");

    struct Case {
        const char* name;
        std::function<void()> write;
        std::string logLine;        // the line expected in tovi.log, after the time stamp
        std::string standardError;  // what the error stream gets ("" for nothing)
        std::string standardOutput; // what the output stream gets
    };
    const Case kCases[] = {
        {"a daemon error line", [] { files::logLine("tovi-daemon: event loop task failed: the disk went away"); },
         "WARN   tovi.daemon  tovi-daemon: event loop task failed: the disk went away",
         "tovi-daemon: event loop task failed: the disk went away\n", ""},
        {"the shutdown line, on a line of its own on the stream",
         [] { files::logLine("\ntovi-daemon: shutting down (graceful)", LineSink::Level::info); },
         "INFO   tovi.daemon  tovi-daemon: shutting down (graceful)", "\ntovi-daemon: shutting down (graceful)\n", ""},
        {"an output line", [] { files::printLine("  Tovi daemon listening on :9876"); },
         "INFO   tovi.daemon    Tovi daemon listening on :9876", "", "  Tovi daemon listening on :9876\n"},
        {"a per-run line", [] { files::logLine("[dispatcher] claude exited, status=2", LineSink::Level::debug); },
         "DEBUG  tovi.daemon  [dispatcher] claude exited, status=2", "[dispatcher] claude exited, status=2\n", ""},
        {"the damaged-settings line",
         [&] {
             // The expected log line for this case is only fixed up to "kept it as", which works
             // because only the prefix of the log is compared.
             UserDefaults defaults(settings);
             (void)defaults.stringValue("port");
         },
         "WARN   tovi.daemon  tovi-daemon: " + settings.string() + " could not be decoded; kept it as ", "", ""},
        {"the hot-key failure",
         [] {
             HttpClient http;
             testing::FakeDaemonEndpoint endpoint;
             testing::FakeHotKeyPort hotKeys;
             // kBadAccess makes registerHotkey fail, and the warning goes under the category
             // tovi.quicksend, not tovi.daemon.
             hotKeys.status = HotKeyPort::kBadAccess;
             NotificationCenter notifications;
             AppEvents events{notifications};
             QuickSend model(http, endpoint, hotKeys, events);
             model.registerHotkey();
         },
         "WARN   tovi.quicksend  the Quick Send hot key Super+Alt+T is not available: another program holds it", "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a log file, so the count of newlines below sees only that
        // case's line.
        std::filesystem::remove(m_dir.path() / "Tovi/tovi.log");
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        c.write();
        ASSERT_TRUE(ToviLog::flush());
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();

        const std::string log = logText();
        const std::string expected = std::string(kWhen) + "  " + c.logLine;
        // Only the prefix is compared, so a line with a variable tail still matches, and the
        // newline count of 1 makes sure exactly one line was written.
        EXPECT_EQ(log.substr(0, expected.size()), expected) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // A stream is checked only where the case says something about it. For the
        // damaged-settings and hot-key cases both strings are empty, so output must be empty while
        // standard error is not checked.
        if (!c.standardError.empty()) {
            EXPECT_EQ(err, c.standardError);
        }
        if (!c.standardOutput.empty() || c.standardError.empty()) {
            EXPECT_EQ(out, c.standardOutput);
        }
    }
}

TEST_F(DaemonLogTest, WithoutTheSinkTheDaemonLinesStayOnTheStreamsOnly)
{
    // With the sink from SetUp removed, the daemon line goes only to standard error. The ToviLog
    // marker, being the only line in the file, shows the log still works and that the daemon line
    // never reached it.
    LineSink::install({});
    ::testing::internal::CaptureStderr();
    files::logLine("tovi-daemon: headless line");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tovi-daemon: headless line\n");
    ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("marker"));
    EXPECT_EQ(logText(), std::string(kWhen) + "  INFO   tovi.boot  marker\n");
}

} // namespace
} // namespace tovi::app

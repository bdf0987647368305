/*
 * Tests ToviLog, which appends formatted lines to tovi.log in a folder that each test points into
 * its own temporary directory, and which can be flushed on demand. TearDown flushes before it
 * clears the fixed clock and the folder, so lines still pending from one test never land in the
 * next test's folder. The tests cover the fixed column format, UTC millisecond timestamps,
 * owner-only permissions, rotation past kRotateAbove, falling back to standard error, per-thread
 * ordering, and flush waiting for every queued line.
 */
#include "core/base/ToviLog.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <latch>
#include <sys/stat.h>
#include <thread>

namespace tovi::app {
namespace {

using tovi::testing::readFile;
using tovi::testing::TempDir;
using tovi::testing::writeFile;

class ToviLogTest : public ::testing::Test {
protected:
    void SetUp() override { ToviLog::setFolderForTesting(m_dir.path() / "Tovi"); }
    void TearDown() override
    {
        // Flush comes first so every line from the test is written before the clock and folder it
        // used are cleared.
        ToviLog::flush();
        ToviLog::setNowForTesting({});
        ToviLog::setFolderForTesting({});
    }
    std::filesystem::path logFile() const { return m_dir.path() / "Tovi/tovi.log"; }
    std::filesystem::path backupFile() const { return m_dir.path() / "Tovi/tovi.log.1"; }
    TempDir m_dir;
};

TEST_F(ToviLogTest, LinesHaveFixedColumnsForEveryLevel)
{
    // A fixed clock gives every line the same known timestamp, so whole lines can be compared.
    ToviLog::setNowForTesting([] { return QDateTime(QDate(2025, 1, 31), QTime(9, 15, 2, 417), Qt::UTC); });
    ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("Tovi 0.1.0 starting up"));
    ToviLog::debug(QStringLiteral("tovi.health"), QStringLiteral("probe"));
    ToviLog::warn(QStringLiteral("tovi.tunnel"), QStringLiteral("w"));
    // A message with a newline is written as given, and its second line has no timestamp or level.
    ToviLog::error(QStringLiteral("tovi.lanpair"), QStringLiteral("first\nsecond"));
    ASSERT_TRUE(ToviLog::flush());
    // The columns are the timestamp, two spaces, the level padded to five, two spaces, the
    // category, two spaces, then the message.
    EXPECT_EQ(readFile(logFile()), "2025-01-31T09:15:02.417Z  INFO   tovi.boot  Tovi 0.1.0 starting up\n"
                                   "2025-01-31T09:15:02.417Z  DEBUG  tovi.health  probe\n"
                                   "2025-01-31T09:15:02.417Z  WARN   tovi.tunnel  w\n"
                                   "2025-01-31T09:15:02.417Z  ERROR  tovi.lanpair  first\nsecond\n");
}

TEST_F(ToviLogTest, TimestampIsUtcWithMillisecondsFromTheDefaultClock)
{
    ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("x"));
    ASSERT_TRUE(ToviLog::flush());
    const QString line = QString::fromStdString(readFile(logFile()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  INFO   tovi\.boot  x\n$)"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
}

TEST_F(ToviLogTest, FirstLineCreatesPrivateFolderAndFile)
{
    // Neither deep nor er exists yet, so the first line must create the whole chain of folders.
    ToviLog::setFolderForTesting(m_dir.path() / "deep/er/Tovi");
    ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("hello"));
    ASSERT_TRUE(ToviLog::flush());
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat((m_dir.path() / "deep/er/Tovi").c_str(), &folder), 0);
    ASSERT_EQ(::stat((m_dir.path() / "deep/er/Tovi/tovi.log").c_str(), &file), 0);
    // Masking with 0777 keeps only the permission bits: the folder is owner-only rwx and the file
    // owner-only rw.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(ToviLogTest, RotatesOnlyAboveOneMebibyteReplacingTheOldBackup)
{
    ToviLog::setNowForTesting([] { return QDateTime(QDate(2025, 1, 31), QTime(9, 0), Qt::UTC); });
    // formatLine builds the exact bytes the next info call writes, so file sizes can be checked
    // without parsing the file.
    const QByteArray line = ToviLog::formatLine(QDateTime(QDate(2025, 1, 31), QTime(9, 0), Qt::UTC), "INFO ",
                                                QStringLiteral("tovi.boot"), QStringLiteral("next"));

    // Exactly the limit: appended.
    writeFile(logFile(), std::string(ToviLog::kRotateAbove, 'a'), 0600);
    ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("next"));
    ASSERT_TRUE(ToviLog::flush());
    // A file of exactly kRotateAbove bytes is not rotated, so its size grows by one line and no
    // backup appears.
    EXPECT_EQ(std::filesystem::file_size(logFile()), ToviLog::kRotateAbove + line.size());
    EXPECT_FALSE(std::filesystem::exists(backupFile()));

    // One byte over: moved to the backup (replacing the old one), the new file holds only the line.
    writeFile(backupFile(), "old backup");
    // One byte over the limit triggers rotation before the next line is written.
    writeFile(logFile(), std::string(ToviLog::kRotateAbove + 1, 'b'), 0600);
    ToviLog::info(QStringLiteral("tovi.boot"), QStringLiteral("next"));
    ASSERT_TRUE(ToviLog::flush());
    EXPECT_EQ(readFile(logFile()), line.toStdString());
    // The backup now holds the moved log, whose size is kRotateAbove + 1, so the old backup text
    // was replaced.
    EXPECT_EQ(std::filesystem::file_size(backupFile()), ToviLog::kRotateAbove + 1);
    struct stat file {};
    ASSERT_EQ(::stat(logFile().c_str(), &file), 0);
    // The log file started after rotation is also created with owner-only permissions.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(ToviLogTest, UnwritableFolderStillWritesStandardError)
{
    // A regular file sits where the Tovi folder's parent must be, so creating the folder fails.
    writeFile(m_dir.path() / "blocker", "a file where the folder should be");
    ToviLog::setFolderForTesting(m_dir.path() / "blocker/Tovi");
    ::testing::internal::CaptureStderr();
    ToviLog::warn(QStringLiteral("tovi.bonjour"), QStringLiteral("still seen"));
    ASSERT_TRUE(ToviLog::flush());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The line still reaches standard error in the same column format, and the failed folder is
    // not left half made.
    EXPECT_NE(err.find("  WARN   tovi.bonjour  still seen\n"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "blocker/Tovi"));
}

TEST_F(ToviLogTest, LinesFromManyThreadsStayWholeAndInEachThreadsOrder)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    // The latch holds every thread until all have arrived, so their lines interleave in the file.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &start] {
            start.arrive_and_wait();
            for (int i = 0; i < kLines; ++i)
                ToviLog::info(QStringLiteral("tovi.test"),
                              QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(64, QLatin1Char('x'))));
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(ToviLog::flush());

    const QStringList lines = QString::fromStdString(readFile(logFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // nextLine[t] is the next index expected from thread t: each thread's lines must appear as 0,
    // 1, 2 and so on, whatever lies between them.
    std::vector<int> nextLine(kThreads, 0);
    // The 64 x characters would show a line cut short or mixed with another thread's text.
    const QRegularExpression shape(QStringLiteral(R"(^\S+Z  INFO   tovi\.test  thread (\d) line (\d+) x{64}$)"));
    for (const QString& line : lines) {
        const auto match = shape.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), nextLine[t]++);
    }
}

TEST_F(ToviLogTest, FlushWaitsForEveryEarlierLine)
{
    // 500 lines are queued quickly. If flush returned before writing all of them, the last one,
    // 499, would be missing.
    for (int i = 0; i < 500; ++i)
        ToviLog::debug(QStringLiteral("tovi.test"), QString::number(i));
    ASSERT_TRUE(ToviLog::flush());
    const std::string text = readFile(logFile());
    EXPECT_NE(text.find("  tovi.test  499\n"), std::string::npos);
}

} // namespace
} // namespace tovi::app

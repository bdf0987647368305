// A settings file that exists but cannot be read: the settings make no token in place of the one it
// holds and write nothing; the notice asks again with the reason of each new read, and tells once
// the file can be read, after which the settings load what it holds.
#include "core/config/UnreadableSettingsNotice.hpp"

#include "core/config/AppConfig.hpp"
#include "http/ServerCredentials.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace tovi::app {
namespace {

using tovi::testing::TempDir;

const std::string kStoredSettingsText = R"({"tovi.daemon.token": "tok-stored", "tovi.daemon.port": 9911})";

// Tests run as root, which reads any file: failures come through the reader seam.
class UnreadableSettingsTest : public ::testing::Test {
protected:
    UnreadableSettingsTest() { tovi::testing::writeFile(m_file, kStoredSettingsText); }

    TempDir m_dir;
    const std::filesystem::path m_file = m_dir / "defaults.json";
    int m_failWith = EACCES; // 0: read for real
    UserDefaults m_defaults{m_file, [this](const std::filesystem::path& path, std::uint64_t maxBytes) {
                                if (m_failWith == 0)
                                    return files::readRegularFile(path, maxBytes);
                                files::ReadResult failed;
                                failed.errorNumber = m_failWith;
                                return failed;
                            }};
    ServerCredentials m_credentials;
    testing::FakeAlertPort m_alerts;
    int m_quits = 0;
};

TEST_F(UnreadableSettingsTest, SettingsMakeNoTokenAndLoadTheStoredOnesOnceReadable)
{
    AppConfig config(m_defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool(), nullptr,
                     &m_credentials);
    EXPECT_TRUE(config.token().isEmpty());
    EXPECT_EQ(config.port(), 9876);
    config.setPort(1234); // refused by the file, like every other write
    EXPECT_EQ(tovi::testing::readFile(m_file), kStoredSettingsText);

    m_failWith = 0;
    ASSERT_FALSE(m_defaults.retryRead());
    QSignalSpy tokenChanges(&config, &AppConfig::tokenChanged);
    QSignalSpy portChanges(&config, &AppConfig::portChanged);
    config.reload();
    EXPECT_EQ(config.token(), QStringLiteral("tok-stored"));
    EXPECT_EQ(config.port(), 9911);
    EXPECT_EQ(tokenChanges.count(), 1);
    EXPECT_EQ(portChanges.count(), 1);
    EXPECT_TRUE(m_credentials.accepts("tok-stored"));
}

TEST_F(UnreadableSettingsTest, NoticeAsksWithEachNewReasonAndTellsWhenTheFileCanBeRead)
{
    UnreadableSettingsNotice notice(m_defaults, m_alerts, [this] { ++m_quits; });
    const QString file = QString::fromStdString(m_file.string());
    EXPECT_EQ(notice.failure(), QStringLiteral("cannot read %1: Permission denied").arg(file));
    QSignalSpy failureChanges(&notice, &UnreadableSettingsNotice::failureChanged);
    QSignalSpy readable(&notice, &UnreadableSettingsNotice::readable);

    notice.ask();
    notice.ask(); // one alert at a time
    ASSERT_EQ(m_alerts.count(), 1);
    EXPECT_EQ(m_alerts.last().spec.text,
              QStringLiteral("Cannot read %1: Permission denied. Tovi left the file as it is, saves no setting and "
                             "keeps its daemon off until it can read it. Make it a readable file again, fixing its "
                             "owner or permissions or moving away what is in its place, then Try Again.")
                  .arg(file));

    m_failWith = EIO;
    m_alerts.answerLast(0); // Try Again: another reason this time
    EXPECT_EQ(failureChanges.count(), 1);
    EXPECT_EQ(notice.failure(), QStringLiteral("cannot read %1: Input/output error").arg(file));
    ASSERT_EQ(m_alerts.count(), 2);
    EXPECT_TRUE(m_alerts.last().spec.text.contains(QStringLiteral("Input/output error")));
    EXPECT_EQ(readable.count(), 0);

    m_failWith = 0;
    notice.tryAgain(); // the banner's Try Again while the alert is open
    EXPECT_EQ(readable.count(), 1);
    EXPECT_TRUE(notice.failure().isEmpty());
    EXPECT_EQ(m_alerts.openCount(), 0);
    notice.tryAgain(); // nothing left to read again
    EXPECT_EQ(readable.count(), 1);
    EXPECT_EQ(m_quits, 0);
}

// One sentence of advice fits every reason: a file denied to Tovi, a folder in the file's place.
TEST(UnreadableSettingsAdvice, FitsEveryReason)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> makeUnreadable;
        int failWith; // through the reader seam; 0: read for real
        const char* reason;
    };
    const Case kCases[] = {
        {"permission denied", [](const std::filesystem::path& file) { tovi::testing::writeFile(file, "{}"); }, EACCES,
         "Permission denied"},
        {"a folder in its place", [](const std::filesystem::path& file) { std::filesystem::create_directories(file); }, 0,
         "Is a directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path file = dir / "defaults.json";
        c.makeUnreadable(file);
        UserDefaults defaults{file, [&c](const std::filesystem::path& path, std::uint64_t maxBytes) {
                                  if (c.failWith == 0)
                                      return files::readRegularFile(path, maxBytes);
                                  files::ReadResult failed;
                                  failed.errorNumber = c.failWith;
                                  return failed;
                              }};
        testing::FakeAlertPort alerts;
        UnreadableSettingsNotice notice(defaults, alerts, [] {});
        notice.ask();
        ASSERT_EQ(alerts.count(), 1);
        const QString text = alerts.last().spec.text;
        const QString prefix = QStringLiteral("Cannot read %1: ").arg(QString::fromStdString(file.string()));
        EXPECT_TRUE(text.startsWith(prefix + QString::fromLatin1(c.reason))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(". Tovi left the file as it is, saves no setting and keeps its daemon "
                                                 "off until it can read it. Make it a readable file again, fixing its "
                                                 "owner or permissions or moving away what is in its place, then Try "
                                                 "Again.")))
            << text.toStdString();
    }
}

} // namespace
} // namespace tovi::app

// A settings file broken by a hand edit: the token, the port and everything else that can still be
// read survive (phones stay paired, no onboarding again), and the user is told once, after the
// server listens, which file was damaged and where the copy is.
#include "core/config/DamagedSettingsNotice.hpp"

#include "core/config/AppConfig.hpp"
#include "core/design/Appearance.hpp"
#include "http/ServerCredentials.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>

namespace tovi::app {
namespace {

using tovi::testing::TempDir;
using tovi::testing::writeFile;

const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(DamagedSettings, ReadableSettingsSurviveAndTheUserIsToldOnceTheServerListens)
{
    TempDir dir;
    const auto file = dir / "defaults.json";
    // A trailing comma from a hand edit.
    writeFile(file, std::string("{\n  \"tovi.daemon.token\": \"") + kToken
                        + "\",\n  \"tovi.daemon.port\": 9911,\n  \"tovi.daemon.onboarded\": true,\n}\n");
    ::testing::internal::CaptureStderr();
    UserDefaults defaults(file);
    ServerCredentials credentials;
    Appearance appearance{QDBusConnection(QStringLiteral("tovi-no-bus"))};
    AppConfig config(defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool(), &appearance,
                     &credentials);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.token(), QString::fromLatin1(kToken));
    EXPECT_EQ(config.port(), 9911);
    EXPECT_TRUE(config.hasCompletedOnboarding());

    const auto copy = defaults.damagedCopy();
    ASSERT_TRUE(copy);
    testing::FakeAlertPort alerts;
    DamagedSettingsNotice notice(DamagedSettingsNotice::Damage{QString::fromStdString(file.string()),
                                                               QString::fromStdString(copy->string())},
                                 alerts);
    EXPECT_EQ(alerts.count(), 0); // nothing before the server listens
    notice.serverListening();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.last().spec.text.contains(QString::fromStdString(file.string())));
    EXPECT_TRUE(alerts.last().spec.text.contains(QString::fromStdString(copy->string())));
    notice.serverListening(); // a restart of the server does not show it again
    EXPECT_EQ(alerts.count(), 1);
}

TEST(DamagedSettings, NothingIsShownForAnIntactFile)
{
    testing::FakeAlertPort alerts;
    DamagedSettingsNotice notice(std::nullopt, alerts);
    notice.serverListening();
    EXPECT_EQ(alerts.count(), 0);
}

TEST(DamagedSettings, AlertNamesTheFileAndTheCopy)
{
    const AlertSpec spec = DamagedSettingsNotice::alertFor(
        {QStringLiteral("/home/a/.config/Tovi/defaults.json"),
         QStringLiteral("/home/a/.config/Tovi/defaults.json.corrupt-2026-01-01T00:00:00Z")});
    EXPECT_EQ(spec.title, QStringLiteral("Some settings could not be read"));
    EXPECT_EQ(spec.text,
              QStringLiteral("The settings file /home/a/.config/Tovi/defaults.json was damaged. Tovi kept every "
                             "setting it could still read and started with defaults for the rest.\n\nThe damaged "
                             "file was kept as /home/a/.config/Tovi/defaults.json.corrupt-2026-01-01T00:00:00Z."));
    EXPECT_EQ(spec.buttons, QStringList{QStringLiteral("OK")});
}

} // namespace
} // namespace tovi::app

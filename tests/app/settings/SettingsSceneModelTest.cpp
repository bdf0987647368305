// The settings window's actions against the real services: saving drafts, the token's live
// credentials on a running server, the port that only the next start binds, the tunnel restart
// towards the running port, the login item, keep-awake, the folders and the onboarding flag.
#include "app/settings/SettingsFixture.hpp"

#include "core/server/DaemonPort.hpp"
#include "core/settings/SettingsFields.hpp"
#include "power/KeepAwakeBridge.hpp"
#include "support/LoopbackClient.hpp"
#include "support/Patience.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <thread>

namespace tovi::app {
namespace {

namespace fs = std::filesystem;
using testing::SettingsFixture;

// The model is built from the fixture's services after all fixture members exist, since a base
// class is constructed before the derived class's members.
class SettingsSceneModelTest : public SettingsFixture {
protected:
    SettingsSceneModel model{services()};
};

// The status a request with this bearer token gets from the server on `port`.
int statusWithToken(int port, const QString& token)
{
    // -1 stands for a failed send or no parsed response, so it cannot be mistaken for any HTTP
    // status.
    tovi::testing::LoopbackClient client{static_cast<std::uint16_t>(port)};
    if (!client.send(tovi::testing::getRequest("/health", "Authorization: Bearer " + token.toStdString() + "\r\n")))
        return -1;
    const auto response = client.readResponse();
    return response ? response->status : -1;
}

TEST_F(SettingsSceneModelTest, DraftsAreRefilledFromTheSettings)
{
    config.setScanRoots({QStringLiteral("/a"), QStringLiteral("/b")});
    config.setPort(9000);
    config.setPublicURL(QStringLiteral("https://x.example"));
    // An unsaved draft that refillDrafts must overwrite with the stored port.
    model.setPortDraft(QStringLiteral("unsaved"));
    QSignalSpy refilled(&model, &SettingsSceneModel::draftsRefilled);
    model.refillDrafts();
    EXPECT_EQ(refilled.count(), 1);
    EXPECT_EQ(model.scanRootsDraft(), QStringLiteral("/a, /b"));
    EXPECT_EQ(model.portDraft(), QStringLiteral("9000"));
    EXPECT_EQ(model.urlDraft(), QStringLiteral("https://x.example"));
}

TEST_F(SettingsSceneModelTest, ScanRootsSaveStoresHomePathsAndTheDraftShowsThem)
{
    const QString home = kHome;
    // "~" and "~/..." expand to the settings home kHome, not the process's home; "~bob/x" stays
    // literal and blank pieces drop out.
    model.setScanRootsDraft(QStringLiteral("~/Code, ~ ,, ~bob/x,"));
    model.saveScanRoots();
    const QStringList want{home + QStringLiteral("/Code"), home, QStringLiteral("~bob/x")};
    EXPECT_EQ(config.scanRoots(), want);
    EXPECT_EQ(model.scanRootsDraft(), want.join(QStringLiteral(", ")));
    // A fresh AppConfig over a reread defaults file shows the roots reached disk, not just memory.
    UserDefaults reread(m_dir / "defaults.json");
    EXPECT_EQ(AppConfig(reread, settingsEnvironment(), ::tovi::testing::testWorkerPool()).scanRoots(), want);

    QSignalSpy written(&config, &AppConfig::scanRootsChanged);
    // An all-blank draft still saves, as an empty list, with exactly one write.
    model.setScanRootsDraft(QStringLiteral(" , ,"));
    model.saveScanRoots();
    EXPECT_EQ(written.count(), 1);
    EXPECT_TRUE(config.scanRoots().isEmpty());
}

TEST_F(SettingsSceneModelTest, PortSaveWritesOnlyAValidNewPortAndKeepsTheDraft)
{
    QSignalSpy written(&config, &AppConfig::portChanged);
    // None of these drafts writes; "9876" writes nothing either, like an unchanged port.
    for (const char* bad : {"65536", "0", "-1", "abc", "", " 9876", "9876"}) {
        model.setPortDraft(QString::fromLatin1(bad));
        model.savePort();
    }
    EXPECT_EQ(written.count(), 0);
    model.setPortDraft(QStringLiteral("+8080"));
    model.savePort();
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(config.port(), 8080);
    // The draft is left as typed after the save, not normalised to "8080".
    EXPECT_EQ(model.portDraft(), QStringLiteral("+8080"));
}

TEST_F(SettingsSceneModelTest, PublicURLSaveCountsWrites)
{
    QSignalSpy written(&config, &AppConfig::publicURLChanged);
    model.setUrlDraft(QStringLiteral("  https://mine.example  "));
    model.savePublicURL();
    EXPECT_EQ(config.publicURL(), QStringLiteral("https://mine.example"));
    // The second save compares the trimmed draft with the stored URL, finds them equal and writes
    // nothing.
    model.savePublicURL(); // unchanged
    EXPECT_EQ(written.count(), 1);
    // A blank draft removes the URL, which counts as the second write.
    model.setUrlDraft(QStringLiteral("   "));
    model.savePublicURL();
    EXPECT_EQ(config.publicURL(), QString());
    EXPECT_EQ(written.count(), 2);
}

TEST_F(SettingsSceneModelTest, TokenRevealCopyAndRegenerate)
{
    const QString before = config.token();
    EXPECT_EQ(model.tokenDetail(), settings::maskedToken(before));
    model.toggleShowToken();
    EXPECT_EQ(model.tokenDetail(), before);
    model.toggleShowToken();

    // Copy takes the whole token while the detail is masked, marked secret for clipboard managers.
    model.copyToken(*QGuiApplication::clipboard());
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), before);
    EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    // Cancel closes the confirmation without touching the token.
    model.askRegenerate();
    EXPECT_TRUE(model.regenerateConfirm());
    model.cancelRegenerate();
    EXPECT_FALSE(model.regenerateConfirm());
    EXPECT_EQ(config.token(), before);

    model.askRegenerate();
    // The token is shown before confirming to prove confirm hides it again.
    model.toggleShowToken();
    model.confirmRegenerate();
    EXPECT_NE(config.token(), before);
    // The new token is 48 characters, and the detail masks it once more.
    EXPECT_EQ(config.token().size(), 48);
    EXPECT_FALSE(model.regenerateConfirm());
    EXPECT_FALSE(model.showToken());
    EXPECT_EQ(model.tokenDetail(), settings::maskedToken(config.token()));
}

TEST_F(SettingsSceneModelTest, LiveCredentialsPortAndTunnelAgainstARunningServer)
{
    // Two repositories under the scan root, for the reindex below.
    const fs::path root = m_dir / "roots";
    fs::create_directories(root / "one" / ".git");
    fs::create_directories(root / "two" / ".git");
    config.setScanRoots({QString::fromStdString(root.string())});
    // Starts from the stored settings with port 0, so the system picks a free port, and /bin/true
    // as the run command.
    Config start = config.snapshot();
    start.port = 0;
    start.claudeBin = "/bin/true";
    auto bridge = std::make_shared<KeepAwakeBridge>(KeepAwakeBridge::Reader{}, KeepAwakeBridge::Writer{}, defaults);
    supervisor.start(start, nullptr, bridge, credentials);
    // Waits until the supervisor reports a bound port; the port stays 0 until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return supervisor.runningPort() != 0; }, tovi::testing::kPatienceMs));
    const int running = supervisor.runningPort();

    const QString oldToken = config.token();
    EXPECT_EQ(statusWithToken(running, oldToken), 200);
    model.askRegenerate();
    // The running server refuses the old token at once and accepts the new one, with no restart.
    model.confirmRegenerate();
    EXPECT_EQ(statusWithToken(running, oldToken), 401);
    EXPECT_EQ(statusWithToken(running, config.token()), 200);

    // A saved port waits for the next start: the server keeps its port, the tunnel is pointed at it.
    model.setPortDraft(QString::number(running == 9999 ? 9998 : 9999));
    model.savePort();
    EXPECT_NE(config.port(), running);
    EXPECT_EQ(supervisor.runningPort(), running);
    EXPECT_EQ(statusWithToken(running, config.token()), 200);
    // The tunnel targets the port the server is running on, not the newly saved one.
    model.restartTunnel();
    ASSERT_EQ(launcher.launchCount(), 1u);
    EXPECT_TRUE(launcher.last().arguments.contains(QStringLiteral("http://127.0.0.1:") + QString::number(running)))
        << launcher.last().arguments.join(' ').toStdString();

    // Reindex over the two repositories.
    ASSERT_TRUE(QTest::qWaitFor([&] { return supervisor.lastIndexedAt().has_value(); }, tovi::testing::kPatienceMs));
    QSignalSpy counted(&supervisor, &ServerSupervisor::indexedProjectCountChanged);
    model.reindex();
    ASSERT_TRUE(QTest::qWaitFor([&] { return supervisor.indexedProjectCount() == 2; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(settings::indexDetail(supervisor.indexedProjectCount()), QStringLiteral("2 repos indexed"));
    // Stops the server before the fixture's members are destroyed.
    supervisor.shutdown();
}

TEST_F(SettingsSceneModelTest, TunnelPortIsTheStoredPortWhileNoServerRuns)
{
    config.setPort(7001);
    // With no server running, daemonPort falls back to the stored port.
    EXPECT_EQ(daemonPort(supervisor, config), 7001);
    model.restartTunnel();
    ASSERT_EQ(launcher.launchCount(), 1u);
    EXPECT_TRUE(launcher.last().arguments.contains(QStringLiteral("http://127.0.0.1:7001")));
}

TEST_F(SettingsSceneModelTest, TunnelWaitsWhileTheSettingsFileCannotBeRead)
{
    // While the settings file is held as unreadable, a tunnel restart launches nothing; after the
    // hold is released it launches with the stored port.
    supervisor.holdForUnreadableSettings(QStringLiteral("cannot read defaults.json: Permission denied"));
    model.restartTunnel();
    EXPECT_EQ(launcher.launchCount(), 0u);

    supervisor.releaseSettingsHold();
    config.setPort(7002);
    model.restartTunnel();
    ASSERT_EQ(launcher.launchCount(), 1u);
    EXPECT_TRUE(launcher.last().arguments.contains(QStringLiteral("http://127.0.0.1:7002")));
}

TEST_F(SettingsSceneModelTest, ReindexWithoutAnIndexDoesNothing)
{
    QSignalSpy counted(&supervisor, &ServerSupervisor::indexedProjectCountChanged);
    model.reindex(); // without a started server there is no index: nothing is queued
    // Delivers anything the reindex might have queued before checking that no count change came.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counted.count(), 0);
    EXPECT_EQ(supervisor.indexedProjectCount(), 0);
}

TEST_F(SettingsSceneModelTest, URLReportedFromAnotherThreadLandsOnTheGuiThread)
{
    // The setter may be called from any thread; the value is queued to the GUI thread rather than
    // stored on the calling one.
    const auto assign = config.publicURLSetter();
    QThread* assignedOn = nullptr;
    QObject::connect(&config, &AppConfig::publicURLChanged, &config, [&] { assignedOn = QThread::currentThread(); });
    std::thread reporter([&] { assign(QStringLiteral("https://a-b.trycloudflare.com")); });
    reporter.join();
    // The reporter thread has finished, yet the URL is still empty until the event loop runs.
    EXPECT_EQ(config.publicURL(), QString()); // not yet: queued to the GUI thread
    // qWaitFor runs the event loop, which delivers the queued assignment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !config.publicURL().isEmpty(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(config.publicURL(), QStringLiteral("https://a-b.trycloudflare.com"));
    EXPECT_EQ(assignedOn, QCoreApplication::instance()->thread());
}

TEST_F(SettingsSceneModelTest, LoginItemErrorShowsUntilTheNextSuccess)
{
    // An autostart "folder" that is a file cannot take the entry (root ignores permissions).
    tovi::testing::writeFile(m_dir / "autostart", "not a folder");
    model.setLaunchAtLogin(true);
    ASSERT_TRUE(model.launchAtLoginError().has_value());
    EXPECT_FALSE(model.launchAtLoginError()->isEmpty());
    EXPECT_NE(launchAtLogin.status(), LoginItemStatus::enabled);

    // With the file gone the same call succeeds and clears the error; disabling returns the item
    // to notRegistered.
    fs::remove(m_dir / "autostart");
    model.setLaunchAtLogin(true);
    EXPECT_FALSE(model.launchAtLoginError().has_value());
    EXPECT_EQ(launchAtLogin.status(), LoginItemStatus::enabled);
    model.setLaunchAtLogin(false);
    EXPECT_EQ(launchAtLogin.status(), LoginItemStatus::notRegistered);
}

TEST_F(SettingsSceneModelTest, KeepAwakeFollowsTheSwitchEachTime)
{
    // Each set to true asks the inhibitor again, even when already on; setting false releases it
    // and stores off.
    EXPECT_TRUE(model.keepAwakeOn()); // nothing stored means on
    model.setKeepAwake(true);
    EXPECT_EQ(inhibitor.inhibits, 1);
    model.setKeepAwake(false);
    EXPECT_EQ(inhibitor.releases, 1);
    EXPECT_FALSE(sleepGuard.isEnabledSetting());
    model.setKeepAwake(true);
    EXPECT_EQ(inhibitor.inhibits, 2);
    EXPECT_TRUE(sleepGuard.isEnabledSetting());
    EXPECT_TRUE(model.keepAwakeOn());
}

TEST_F(SettingsSceneModelTest, KeepAwakeDetailSaysSoWhileNoInhibitorIsTaken)
{
    const QString promise = QStringLiteral(
        "Prevents idle sleep so notes run while you\u2019re away. Closing the lid on battery still sleeps.");
    const QString warning = QStringLiteral("No power manager answered; this computer may still sleep.");
    QSignalSpy detail(&model, &SettingsSceneModel::keepAwakeDetailChanged);
    // An inhibitor that answers false switches the detail to the warning; turning off restores the
    // promise, and a later successful inhibit restores it as well.
    inhibitor.available = false;
    model.setKeepAwake(true);
    EXPECT_EQ(model.keepAwakeDetail(), warning);
    EXPECT_GE(detail.count(), 1);
    model.setKeepAwake(false);
    EXPECT_EQ(model.keepAwakeDetail(), promise);
    model.setKeepAwake(true);
    EXPECT_EQ(model.keepAwakeDetail(), warning);
    inhibitor.available = true;
    model.setKeepAwake(true);
    EXPECT_EQ(model.keepAwakeDetail(), promise);
}

TEST_F(SettingsSceneModelTest, FoldersAndOnboardingReset)
{
    // Each request is recorded by the fake desktop, in order, with the folders the fixture
    // supplied.
    model.openLogs();
    model.revealNotes();
    ASSERT_EQ(desktop.shownFolders.size(), 2);
    // The folders it was given.
    EXPECT_EQ(desktop.shownFolders[0], QStringList{logsFolder()});
    EXPECT_EQ(desktop.shownFolders[1], QStringList{notesFolder()});
    // The logs detail is written with "~" through kHome.
    EXPECT_EQ(model.logsDetail(), QStringLiteral("~/.local/state/Tovi"));

    config.setHasCompletedOnboarding(true);
    // Resetting onboarding clears the stored flag.
    model.resetOnboarding();
    EXPECT_FALSE(config.hasCompletedOnboarding());
}

} // namespace
} // namespace tovi::app

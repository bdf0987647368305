/*
 * Checks how Home reports a daemon that is not running: first HomeModel's pure rules for whether
 * the daemon counts as running and which lines follow from that, then HomeView reacting live as a
 * fake status source moves from failed to running. HomeWithStatus builds a NotesLibrary over the
 * fixture stores, waits for its first refresh and drains the pool before teardown. failServer and
 * startServer change the fake source, and the view's labels are read straight after each change.
 * The status card is also captured in light and dark appearance at two window sizes.
 */
#include "widgets/mainwindow/HomeView.hpp"

#include "app/archive/ArchiveFixture.hpp"
#include "core/archive/NoteArchive.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/design/Font.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/mainwindow/HomeModel.hpp"
#include "support/Patience.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/Screenshot.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using HomeHealth = HealthMonitor::OverallStatus;

TEST(HomeModel, TheDaemonCountsAsNotRunningWhenItFailedOrStoppedWithNothingStartingIt)
{
    struct Case {
        const char* name;
        ServerState server;
        HomeHealth health;
        bool running;
    };
    // Running means the server runs or starts, or is stopped while health still says starting; a
    // failed server never counts, whatever health says.
    const Case kCases[] = {
        {"running", ServerState::running, HomeHealth::green(), true},
        {"starting", ServerState::starting, HomeHealth::starting(), true},
        {"stopped before the start-up task starts it", ServerState::stopped, HomeHealth::starting(), true},
        {"stopped", ServerState::stopped, HomeHealth::red("local server unreachable on 127.0.0.1:9876"), false},
        {"failed", ServerState::failed, HomeHealth::red("local server unreachable on 127.0.0.1:9876"), false},
        {"failed, verdict not yet probed", ServerState::failed, HomeHealth::starting(), false},
    };
    const QDateTime now = archivetest::fixtureNow();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool running = HomeModel::daemonRunning(ServerStatus{c.server, {}}, c.health);
        EXPECT_EQ(running, c.running);
        // No "Listening…" while nothing listens; a live line about the last note stays.
        EXPECT_EQ(HomeModel::ambientLine(std::nullopt, now, running).text,
                  c.running ? QStringLiteral("Listening for notes from your phone.") : QString());
        // A note from thirty seconds ago yields the live "Acting now" line whether or not the
        // daemon runs.
        EXPECT_EQ(HomeModel::ambientLine(toSystemTime(now.addSecs(-30)), now, running),
                  (HomeModel::AmbientLine{"Acting now", true}));
        // The daemon line appears only when not running, as a non-OK line.
        EXPECT_EQ(HomeModel::daemonLine(running),
                  c.running ? std::nullopt
                            : std::optional<HomeModel::StatusLine>(HomeModel::StatusLine{false, "Daemon not running"}));
    }
}

struct HomeWithStatus {
    archivetest::ArchiveStores stores;
    NoteStoreArchive archive{stores.notes};
    AppEvents events{stores.notifications};
    testing::FakeClock clock{archivetest::fixtureNow()};
    testing::FakeDesktopPort desktop;
    testing::FakeStatusSource sources;
    AppNavigation nav;
    QThreadPool pool;
    std::unique_ptr<NotesLibrary> notes;

    explicit HomeWithStatus(bool withArchive)
    {
        // Fixed font families keep text metrics and the saved screenshots the same across
        // machines.
        Font::setFamiliesForTesting("DejaVu Sans", "DejaVu Sans Mono");
        if (withArchive)
            archivetest::writeFixtureArchive(stores);
        notes = std::make_unique<NotesLibrary>(archive, events, clock, pool);
        // Waits for the library's first refresh so views built on it start with loaded notes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notes->isRefreshingForTesting(); }, tovi::testing::kPatienceMs));
    }
    // Runs before any member is destroyed, so pool tasks finish while notes and the stores still
    // exist.
    ~HomeWithStatus() { pool.waitForDone(); }
};

void failServer(testing::FakeStatusSource& sources)
{
    // The port is held by another program: the server failed.
    sources.set([](auto& f) {
        // A failed state with the bind error text and a red health verdict.
        f.server = ServerStatus{ServerState::failed, QStringLiteral("bind: Address already in use"), 9876};
        f.health = HomeHealth::red(QStringLiteral("local server unreachable on 127.0.0.1:9876"));
    });
}

void startServer(testing::FakeStatusSource& sources)
{
    sources.set([](auto& f) {
        f.server = ServerStatus{ServerState::running, {}};
        f.health = HomeHealth::green(QStringLiteral("tunnel not installed (LAN only)"));
    });
}

TEST(HomeView, AnEmptyArchiveSaysItListensOnlyWhileTheDaemonRuns)
{
    HomeWithStatus home(false);
    HomeView view(*home.notes, home.sources, home.nav, home.clock, home.desktop);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.ambientLabel()->text(), QStringLiteral("Listening for notes from your phone."));
    failServer(home.sources);
    // Read without processing events, so the view must update at once when the source changes.
    EXPECT_TRUE(view.ambientLabel()->text().isEmpty());
    startServer(home.sources);
    EXPECT_EQ(view.ambientLabel()->text(), QStringLiteral("Listening for notes from your phone."));
}

TEST(HomeView, TheStatusCardNamesADaemonThatIsNotRunning)
{
    HomeWithStatus home(true);
    home.sources.tunnel = TunnelState::notInstalled();
    home.sources.rendezvous = false;
    HomeView view(*home.notes, home.sources, home.nav, home.clock, home.desktop);
    view.resize(1080 - 216, 700);
    view.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.showsFeed());
    const QStringList green = view.statusLineTexts();
    // The healthy card shows three lines for the tunnel, rendezvous and server state set above.
    ASSERT_EQ(green.size(), 3);

    failServer(home.sources);
    EXPECT_EQ(view.statusTitle()->text(), QStringLiteral("Needs attention"));
    // The daemon line is put ahead of the three existing lines, not in place of them.
    EXPECT_EQ(view.statusLineTexts(), QStringList{QStringLiteral("Daemon not running")} + green);
    for (const QSize size : {QSize(1080 - 216, 700), QSize(900 - 216, 580)}) {
        view.resize(size);
        for (const char* appearance : {"light", "dark"}) {
            // Pins the view's appearance so each screenshot shows a known theme.
            ThemeScope::pin(&view, QString::fromLatin1(appearance));
            view.update();
            QCoreApplication::processEvents();
            testing::saveScreenshot(view.grab().toImage(), "archiveview",
                                    QStringLiteral("home-daemon-not-running-%1x%2-%3")
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(QLatin1String(appearance)));
        }
    }

    // Start succeeded: the card follows at once.
    startServer(home.sources);
    // With the server running again, the card drops the daemon line and matches the healthy lines
    // exactly.
    EXPECT_EQ(view.statusLineTexts(), green);
}

} // namespace
} // namespace tovi::app

/*
 * Runs MainWindow against plain fakes. FakeSources holds the values each service would report, and
 * FakeSourcesStatus hands the health, tunnel, server and phone values to the window as its
 * StatusSource. The fixture's makeSources wires MainWindow::Sources to lambdas that read those
 * values or count calls. A test sets fields on fake, calls changed() to emit the status source's
 * changed signal, and then inspects banners, badges, menus, shortcuts and geometry through the
 * window's accessors. The last tests drive TestChannel, first over a local socket and then through
 * handle(), to read state, switch sections, grab images and time paints.
 */
#include "widgets/mainwindow/MainWindow.hpp"
#include "support/Patience.hpp"

#include "core/design/Font.hpp"
#include "core/design/Theme.hpp"
#include "core/mainwindow/AppNavigation.hpp"
#include "core/mainwindow/StatusSource.hpp"
#include "core/ports/HotKeyPort.hpp"
#include "core/shell/TrayPresence.hpp"
#include "support/TestEnvironment.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopNotifier.hpp"
#include "support/app/FakeTrayHost.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/Screenshot.hpp"
#include "testchannel/TestChannel.hpp"
#include "widgets/design/DegradedBanner.hpp"
#include "widgets/design/TEmptyState.hpp"
#include "widgets/mainwindow/SidebarActionRow.hpp"
#include "widgets/mainwindow/SidebarNavRow.hpp"
#include "widgets/mainwindow/WindowRegistry.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/style/HoverControl.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

// The services the window reads, as plain values a test sets; change() redraws like a signal.
struct FakeSources : QObject {
    // The defaults are green health, a running tunnel and a running server, so a fresh window
    // shows no banner, as the banner test checks before it changes anything.
    HealthMonitor::OverallStatus health = HealthMonitor::OverallStatus::green();
    TunnelState tunnel = TunnelState::running(QStringLiteral("https://a.example"));
    ServerState server = ServerState::running;
    // Zero notes and zero phones give no badge; any other count shows as its decimal text, so 1
    // note and 3 phones show "1" and "3".
    std::size_t notes = 0;
    std::size_t phones = 0;
    std::optional<QString> availableVersion;
    // Each counter below is raised by the matching Sources lambda, so a test can see how many
    // times the window asked for that service.
    int statusFetches = 0;
    int phoneFetches = 0;
    int refreshes = 0;
    int pendingUpdateShows = 0;
    int quickSends = 0;
    // A registration result of 0 leaves the Quick Send key hint shown; HotKeyPort::kBadAccess
    // hides it and sets the row's tooltip instead.
    HotKeyState hotKey = HotKeyState::fromRegistration(0);
    int starts = 0;
    // Collects the ids passed to openWindow in call order, for example "settings" from Ctrl+, or
    // the footer row.
    QStringList opened;
    // Set by each reconnect; calling it plays the tunnel reporting a new public URL after the
    // restart.
    std::function<void(const QString&)> tunnelCallback;
    // Each reconnect copies this into tunnel. "starting" clears the banner, while a failed state
    // brings the Reconnect button straight back.
    TunnelState tunnelAfterRestart = TunnelState::starting();
    int restarts = 0;
    // Filled before the window's own callback runs, so URLs are still recorded after the window is
    // gone.
    QStringList storedURLs;
    std::function<void()> answerStatus; // set while a status fetch waits
    // While true, fetchPairedStatus parks its completion in answerStatus instead of calling it, so
    // a fetch stays outstanding.
    bool holdStatus = false;

    void change() { Q_EMIT destroyed(); } // any signal will do: the window observes it below
};

// The fake's health, tunnel, server and phone count as the window's status source.
class FakeSourcesStatus final : public StatusSource {
public:
    // Only a reference is kept. The fixture declares fake before status, so fake is built first
    // and destroyed last.
    explicit FakeSourcesStatus(const FakeSources& fake)
        : m_fake(fake)
    {
    }
    HealthMonitor::OverallStatus healthStatus() const override { return m_fake.health; }
    TunnelState tunnelState() const override { return m_fake.tunnel; }
    ServerStatus serverStatus() const override { return ServerStatus{m_fake.server, {}}; }
    // Never returns nullopt: unpaired at zero phones, paired from one phone up.
    std::optional<bool> isPaired() const override { return m_fake.phones > 0; }
    QList<std::optional<QString>> pairedPhoneNames() const override
    {
        // One entry per phone, each without a name, so only the length of the list carries
        // information.
        return QList<std::optional<QString>>(qsizetype(m_fake.phones), std::nullopt);
    }
    int indexedProjectCount() const override { return 0; }
    bool rendezvousConfigured() const override { return false; }
    // Tests reach this through the fixture's changed(), and reconnect calls it synchronously from
    // inside the banner click.
    void change() { Q_EMIT changed(); }

private:
    const FakeSources& m_fake;
};

// Members are declared before window, so the fakes outlive it. TearDown also resets window first,
// so its destructor still sees live sources.
class MainWindowTest : public ::testing::Test {
public:
    FakeClock clock;
    AppNavigation nav;
    FakeSources fake;
    FakeSourcesStatus status{fake};
    QObject notifier;
    // Receives the last callback the window passed to Sources::observe. The TestChannel test calls
    // it directly for a window built by the registry.
    std::function<void()> redraw;
    std::unique_ptr<MainWindow> window;
    // A QPointer, so it becomes null once the activity view is deleted and a test can tell a
    // rebuilt view from the old one.
    QPointer<QLineEdit> activitySearch;

    // Runs once per suite. Fixed font families keep sizes and screenshots repeatable, and
    // animations are off so state changes apply at once; the pill test turns them on for its own
    // run.
    static void SetUpTestSuite()
    {
        Font::setFamiliesForTesting(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"));
        Animations::setOff(true);
    }

    void SetUp() override
    {
        // Reset to light for every test, because the screenshot test switches the whole process to
        // dark.
        ThemeScope::setProcessAppearance(QStringLiteral("light"));
        window = std::make_unique<MainWindow>(makeSources());
        // Larger than the 900x580 minimum the geometry test asserts.
        window->resize(1080, 700);
    }

    void TearDown() override { window.reset(); }

    // Builds fresh Sources each call, so tests that replace window or register a factory get the
    // same wiring with the same fakes.
    MainWindow::Sources makeSources()
    {
        // Navigation, clock, current version "1.4.0" and status source are passed by reference;
        // the fixture owns them all.
        MainWindow::Sources s{nav, clock, QStringLiteral("1.4.0"), status};
        s.noteCount = [this] { return fake.notes; };
        s.availableVersion = [this] { return fake.availableVersion; };
        // The observed object is ignored and only the newest callback is kept, so a second window
        // replaces the first one's callback.
        s.observe = [this](QObject*, std::function<void()> changed) { redraw = std::move(changed); };
        // Each fetch is counted even when holdStatus defers its completion.
        s.fetchPairedStatus = [this](std::function<void()> done) {
            ++fake.statusFetches;
            if (fake.holdStatus)
                fake.answerStatus = std::move(done);
            else
                done();
        };
        // Phone fetches always complete at once.
        s.fetchPairedPhones = [this](std::function<void()> done) {
            ++fake.phoneFetches;
            done();
        };
        s.refreshNotes = [this] { ++fake.refreshes; };
        s.showPendingUpdate = [this] { ++fake.pendingUpdateShows; };
        s.requestQuickSend = [this] { ++fake.quickSends; };
        s.hotKeyState = [this] { return fake.hotKey; };
        s.openWindow = [this](const QString& id) { fake.opened << id; };
        // Plays a tunnel restart: it counts the call, wraps the window's URL callback and moves
        // the tunnel to tunnelAfterRestart.
        s.reconnect = [this](std::function<void(const QString&)> onURL) {
            ++fake.restarts;
            // As the application's restart: each URL is stored, then handed to the window's callback.
            fake.tunnelCallback = [this, onURL = std::move(onURL)](const QString& url) {
                fake.storedURLs << url;
                onURL(url);
            };
            // The state is set before the signal so the window reads the restarted state during
            // the same click.
            fake.tunnel = fake.tunnelAfterRestart;
            status.change(); // the tunnel reports its new state at once, inside the banner's click
        };
        s.startServer = [this] { ++fake.starts; };
        // The activity section gets a line edit whose focus follows nav's search requests. The
        // connection uses view as its context, so it ends when a section switch deletes the view.
        s.views[MainSection::activity] = [this]() -> QWidget* {
            auto* view = new QLineEdit;
            view->setObjectName(QStringLiteral("activity-search"));
            QObject::connect(&nav, &AppNavigation::searchFocusRequestChanged, view, [view] { view->setFocus(); });
            activitySearch = view;
            return view;
        };
        return s;
    }

    // A failed ASSERT here returns only from this helper, not from the calling test, which then
    // goes on with a window that never redraws.
    void changed()
    {
        ASSERT_TRUE(redraw);
        status.change();
    }

    // Returns nullptr when no row matches; callers dereference the result directly, so every
    // section they name must have a row.
    SidebarNavRow* row(MainSection section)
    {
        for (SidebarNavRow* r : window->navRows())
            if (r->section() == section)
                return r;
        return nullptr;
    }

    // Waits until the window is exposed, so the show-time fetches and layout have run before the
    // test checks them.
    void showWindow()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

TEST_F(MainWindowTest, SidebarGeometry)
{
    // An available version is set first so the update pill exists and its size can be checked.
    fake.availableVersion = QStringLiteral("2.0");
    changed();
    showWindow();
    EXPECT_EQ(window->sidebar()->width(), MainWindow::kSidebarWidth);
    EXPECT_EQ(window->minimumSize(), QSize(900, 580));
    // Six navigation rows of 30 px and two footer action rows of 32 px.
    ASSERT_EQ(window->navRows().size(), 6u);
    for (SidebarNavRow* r : window->navRows())
        EXPECT_EQ(r->height(), 30);
    for (SidebarActionRow* r : window->findChildren<SidebarActionRow*>())
        EXPECT_EQ(r->height(), 32);
    EXPECT_EQ(window->findChildren<SidebarActionRow*>().size(), 2);
    EXPECT_EQ(window->updatePill()->height(), 32);
    // With the pill 20 px narrower than kSidebarWidth, a 200 px sidebar would give a 180 px pill.
    EXPECT_EQ(window->updatePill()->width(), MainWindow::kSidebarWidth - 20);

    SidebarNavRow* home = row(MainSection::home);
    ASSERT_TRUE(home->accentBar()->isVisible());
    // Only the selected row, home at start, shows its 2x15 accent bar; its x is 5 less than the
    // row's and its centre is level with the row's centre.
    EXPECT_EQ(home->accentBar()->size(), QSize(2, 15));
    EXPECT_EQ(home->accentBar()->x() - home->x(), -5);
    EXPECT_EQ(home->accentBar()->geometry().center().y(), home->geometry().center().y());
    EXPECT_FALSE(row(MainSection::notes)->accentBar()->isVisible());
    saveScreenshot(*window, QStringLiteral("mainwindow"), QStringLiteral("home-light-pill"));
}

TEST_F(MainWindowTest, BadgesFollowTheCounts)
{
    showWindow();
    // No badge until the counts are raised and changed() redraws.
    EXPECT_EQ(row(MainSection::notes)->badge(), std::nullopt);
    fake.notes = 1;
    fake.phones = 3;
    changed();
    EXPECT_EQ(row(MainSection::notes)->badge(), QStringLiteral("1"));
    EXPECT_EQ(row(MainSection::phones)->badge(), QStringLiteral("3"));
    EXPECT_EQ(row(MainSection::home)->badge(), std::nullopt);
}

TEST_F(MainWindowTest, StatusLineWordAndDot)
{
    // "Starting" uses the breathing dot; red health reads "Offline" with a plain dot.
    fake.health = HealthMonitor::OverallStatus::starting();
    changed();
    EXPECT_EQ(window->statusWord()->text(), QStringLiteral("Starting"));
    EXPECT_TRUE(window->statusDot()->inherits("tovi::app::BreathingDot"));
    fake.health = HealthMonitor::OverallStatus::red(QStringLiteral("daemon down"));
    changed();
    EXPECT_EQ(window->statusWord()->text(), QStringLiteral("Offline"));
    EXPECT_FALSE(window->statusDot()->inherits("tovi::app::BreathingDot"));
}

TEST_F(MainWindowTest, BannerTunnelBeatsServerThenServerTakesOver)
{
    showWindow();
    EXPECT_EQ(window->banner(), nullptr);
    // With tunnel and server both failed, the amber tunnel banner wins.
    fake.tunnel = TunnelState::failed(QStringLiteral("gone"));
    fake.server = ServerState::failed;
    changed();
    ASSERT_NE(window->banner(), nullptr);
    EXPECT_EQ(window->banner()->tone(), DegradedBanner::Tone::amber);
    saveScreenshot(*window, QStringLiteral("mainwindow"), QStringLiteral("banner-tunnel"));
    // Once the tunnel recovers, the rose server banner takes over with a Start action that calls
    // startServer.
    fake.tunnel = TunnelState::running(QStringLiteral("https://b.example"));
    changed();
    ASSERT_NE(window->banner(), nullptr);
    EXPECT_EQ(window->banner()->tone(), DegradedBanner::Tone::rose);
    EXPECT_EQ(window->banner()->actionText(), QStringLiteral("Start"));
    QTest::mouseClick(window->banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(fake.starts, 1);
    saveScreenshot(*window, QStringLiteral("mainwindow"), QStringLiteral("banner-server"));
    // A server that is starting no longer counts as failed, so the banner goes.
    fake.server = ServerState::starting;
    changed();
    EXPECT_EQ(window->banner(), nullptr);
}

TEST_F(MainWindowTest, ReconnectIsBusyUntilAURLAndItsCallbackOutlivesTheWindow)
{
    fake.tunnel = TunnelState::failed(QStringLiteral("gone"));
    changed();
    showWindow();
    // The click runs reconnect synchronously, which moves the tunnel to starting and removes the
    // banner during its own click.
    QTest::mouseClick(window->banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(fake.restarts, 1);
    EXPECT_TRUE(window->model().reconnecting());
    EXPECT_EQ(window->banner(), nullptr); // the restarted tunnel is starting: no banner
    QCoreApplication::processEvents();    // the old banner, whose click this was, goes now

    // The URL is stored at once; the window's part may land later, so the test waits until
    // reconnecting clears.
    fake.tunnelCallback(QStringLiteral("https://new.example"));
    EXPECT_EQ(fake.storedURLs, QStringList{QStringLiteral("https://new.example")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->model().reconnecting(); }));

    // The tunnel fails again, and its restart fails at once (no tunnel program): the button is back.
    fake.tunnel = TunnelState::failed(QStringLiteral("gone"));
    changed();
    // A restart that fails at once leaves reconnecting false and puts the Reconnect button back,
    // not in its acting state.
    fake.tunnelAfterRestart = TunnelState::failed(QStringLiteral("cloudflared binary not found"));
    QTest::mouseClick(window->banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(fake.restarts, 2);
    EXPECT_FALSE(window->model().reconnecting());
    ASSERT_NE(window->banner(), nullptr);
    EXPECT_FALSE(window->banner()->isActing());
    EXPECT_EQ(window->banner()->actionText(), QStringLiteral("Reconnect"));

    // The window goes away while the tunnel still holds the callback.
    fake.tunnelAfterRestart = TunnelState::starting();
    QTest::mouseClick(window->banner()->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(window->model().reconnecting());
    // The callback held by the fake outlives the window, so calling it afterwards must still store
    // the URL.
    window.reset();
    fake.tunnelCallback(QStringLiteral("https://later.example"));
    QCoreApplication::sendPostedEvents(); // the window's part finds no window
    ASSERT_EQ(fake.storedURLs.size(), 2);
    EXPECT_EQ(fake.storedURLs.last(), QStringLiteral("https://later.example"));
}

TEST_F(MainWindowTest, ClosingStopsThePollAndReopeningFetchesAtOnce)
{
    showWindow();
    // Showing the window refreshes notes once and fetches status and phones once each.
    EXPECT_EQ(fake.refreshes, 1);
    EXPECT_EQ(fake.statusFetches, 1);
    EXPECT_EQ(fake.phoneFetches, 1);
    // After 8 s on the fake clock the poll has fetched status again, for a count of 2.
    clock.advance(8s);
    EXPECT_EQ(fake.statusFetches, 2);
    EXPECT_NE(window->sectionView(), nullptr);

    // Closing deletes the section view and stops the poll: 60 s more adds no fetch.
    window->close();
    EXPECT_EQ(window->sectionView(), nullptr);
    clock.advance(60s);
    EXPECT_EQ(fake.statusFetches, 2);

    // Reopening fetches status and refreshes notes at once, without waiting for the poll.
    showWindow();
    EXPECT_EQ(fake.statusFetches, 3);
    EXPECT_EQ(fake.refreshes, 2);
}

TEST_F(MainWindowTest, GoMenuSwitchesSectionsAndSearchFocusesActivity)
{
    showWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const std::array<MainSection, 6> order = {MainSection::home,     MainSection::notes, MainSection::deliverables,
                                              MainSection::activity, MainSection::usage, MainSection::phones};
    for (int i = 0; i < 6; ++i) {
        // Ctrl+1 to Ctrl+6 select the sections in sidebar order; Qt::Key_1 + i gives the digit
        // key, so i = 3 is Ctrl+4 and activity.
        QTest::keyClick(window.get(), Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
        EXPECT_EQ(nav.section(), order[i]);
        EXPECT_EQ(window->sectionView()->objectName(), QStringLiteral("section-") + rawValue(order[i]));
    }
    EXPECT_TRUE(fake.opened.isEmpty());
    QMenu* goMenu = nullptr;
    for (QAction* menu : window->goMenuBar()->actions())
        if (menu->text() == QStringLiteral("Go"))
            goMenu = menu->menu();
    ASSERT_NE(goMenu, nullptr);
    const QList<QAction*> items = goMenu->actions();
    // Eight entries: the six sections, a divider and Search last.
    ASSERT_EQ(items.size(), 8); // six sections, a divider, Search
    EXPECT_EQ(items.last()->text(), QStringLiteral("Search"));

    // Each Ctrl+F raises searchFocusRequest by one, even when repeated, and the activity line edit
    // takes focus.
    QTest::keyClick(window.get(), Qt::Key_4, Qt::ControlModifier);
    const int before = nav.searchFocusRequest();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(nav.searchFocusRequest(), before + 4);
    ASSERT_TRUE(activitySearch);
    EXPECT_EQ(window->focusWidget(), activitySearch.data());
    activitySearch->setText(QStringLiteral("query"));
    // Leaving activity and coming back builds a new view, so the typed text is gone.
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_4, Qt::ControlModifier);
    ASSERT_TRUE(activitySearch);
    EXPECT_TRUE(activitySearch->text().isEmpty()); // built anew

    // Ctrl+, opens the settings window through openWindow.
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(fake.opened, QStringList{QStringLiteral("settings")});
}

TEST_F(MainWindowTest, TheApplicationsSettingsKeyReplacesTheWindowsOwn)
{
    showWindow();
    QApplication::setActiveWindow(window.get());
    int appSettings = 0;
    QAction appKey(QStringLiteral("Settings\u2026"));
    appKey.setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    QObject::connect(&appKey, &QAction::triggered, [&] { ++appSettings; });
    // Two enabled actions on the same key in one window make Qt report an ambiguous shortcut and
    // trigger neither, so this passes only if the window gives way to the application's action.
    window->addAction(&appKey); // as the window registry adds the tray's keys
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(appSettings, 1); // not ambiguous
    EXPECT_TRUE(fake.opened.isEmpty());
    window->removeAction(&appKey);
}

TEST_F(MainWindowTest, WithATrayHostTheMenuBarHasNoQuit)
{
    FakeTrayHost host;
    // A present tray host hides Quit, and closing neither notifies nor alerts.
    host.present = true;
    FakeDesktopNotifier notifier;
    FakeAlertPort alerts;
    TrayPresence tray(host, notifier, alerts);
    MainWindow::Sources sources = makeSources();
    sources.tray = &tray;
    window = std::make_unique<MainWindow>(std::move(sources));
    showWindow();
    EXPECT_FALSE(window->quitAction()->isVisible());
    window->close();
    EXPECT_TRUE(notifier.shown().empty());
    EXPECT_EQ(alerts.count(), 0);
}

TEST_F(MainWindowTest, WithoutATrayHostTheMenuBarQuitsAndTheFirstCloseTellsOnce)
{
    FakeTrayHost host;
    FakeDesktopNotifier notifier;
    FakeAlertPort alerts;
    TrayPresence tray(host, notifier, alerts);
    int quits = 0;
    MainWindow::Sources sources = makeSources();
    sources.tray = &tray;
    sources.quit = [&] { ++quits; };
    window = std::make_unique<MainWindow>(std::move(sources));
    // The registry reports the window's close, as it does for every window of the application.
    WindowRegistry registry;
    QObject::connect(&registry, &WindowRegistry::windowShown, &tray, &TrayPresence::windowShown);
    QObject::connect(&registry, &WindowRegistry::windowClosedByUser, &tray, &TrayPresence::windowClosedByUser);
    registry.follow(*window, QStringLiteral("main"));
    window->resize(1080, 700);
    showWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QAction* quit = window->quitAction();
    ASSERT_TRUE(quit->isVisible());
    EXPECT_EQ(quit->text(), QStringLiteral("Quit Tovi"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // The window's own Quit goes to sources.quit; the wait allows for delivery after the key
    // event.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, tovi::testing::kPatienceMs));
    saveScreenshot(*window, QStringLiteral("mainwindow"), QStringLiteral("no-tray-quit-menu"));

    // The application's own Ctrl+Q (the tray menu's key, added to every window) takes the key over.
    int appQuits = 0;
    QAction appKey(QStringLiteral("Quit Tovi"));
    appKey.setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QObject::connect(&appKey, &QAction::triggered, [&] { ++appQuits; });
    window->addAction(&appKey);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(appQuits, 1); // not ambiguous
    window->removeAction(&appKey);

    // The first user close shows one notice with TrayPresence::kNoticeBody; a second show and
    // close adds none.
    window->close();
    ASSERT_EQ(notifier.shown().size(), 1u);
    EXPECT_EQ(notifier.shown()[0].title, QStringLiteral("Tovi is still running"));
    EXPECT_EQ(notifier.shown()[0].body, QString::fromUtf8(TrayPresence::kNoticeBody));
    showWindow();
    window->close();
    EXPECT_EQ(notifier.shown().size(), 1u); // once per process
    EXPECT_EQ(alerts.count(), 0);

    // A tray host that appears later hides Quit, and Quit is not called again.
    host.appear(); // a tray host came later: the menu bar is as with one from the start
    EXPECT_FALSE(window->quitAction()->isVisible());
    EXPECT_EQ(quits, 1);
}

TEST_F(MainWindowTest, PillShowsThePlainVersionAndFooterRowsAct)
{
    showWindow();
    EXPECT_FALSE(window->updatePill()->isVisible());
    // Markup in the version is shown as plain text: the pill reads "Update to <b>2.0</b>" with its
    // tags.
    fake.availableVersion = QStringLiteral("<b>2.0</b>");
    changed();
    ASSERT_TRUE(window->updatePill()->isVisible());
    EXPECT_TRUE(window->visibleTexts().contains(QStringLiteral("Update to <b>2.0</b>")));
    QTest::mouseClick(window->updatePill(), Qt::LeftButton);
    EXPECT_EQ(fake.pendingUpdateShows, 1);

    // The footer rows are Quick Send then Settings; clicking each calls requestQuickSend or opens
    // settings.
    const QList<SidebarActionRow*> footer = window->findChildren<SidebarActionRow*>();
    ASSERT_EQ(footer.size(), 2);
    for (SidebarActionRow* r : footer)
        QTest::mouseClick(r, Qt::LeftButton);
    EXPECT_EQ(fake.quickSends, 1);
    EXPECT_EQ(fake.opened, QStringList{QStringLiteral("settings")});
    EXPECT_EQ(footer[0]->hintView()->text(), QStringLiteral("Super+Alt+T"));
    EXPECT_EQ(footer[1]->hintView()->text(), QStringLiteral("Ctrl+,"));
    // The label and its hint keep a gap, and both show whole.
    for (SidebarActionRow* r : footer) {
        SCOPED_TRACE(r->labelView()->text().toStdString());
        const QRect label(r->labelView()->mapTo(r, QPoint()), r->labelView()->size());
        const QRect hint(r->hintView()->mapTo(r, QPoint()), r->hintView()->size());
        // The label text ends at its left edge plus its advance, and the hint text, drawn at the
        // right of its box, starts at the box's right minus its advance. For example, a label at
        // 12 with text 70 px wide ends at 82; a hint box at 150, 60 wide, holding 50 px of text
        // starts at 160, which leaves a gap of 78.
        const int labelEnd = label.left() + r->labelView()->fontMetrics().horizontalAdvance(r->labelView()->text());
        const int hintStart = hint.left() + hint.width()
                              - r->hintView()->fontMetrics().horizontalAdvance(r->hintView()->text());
        EXPECT_GE(hintStart - labelEnd, 8);
        EXPECT_GE(hint.width(), r->hintView()->fontMetrics().horizontalAdvance(r->hintView()->text()));
        // The hint also keeps at least 9 px clear of the row's right edge.
        EXPECT_LE(hint.right(), r->width() - 9);
    }
}

TEST_F(MainWindowTest, QuickSendShowsItsKeyOnlyWhileTheKeyIsRegistered)
{
    showWindow();
    SidebarActionRow* quickSend = window->quickSendRow();
    ASSERT_TRUE(quickSend);
    // With the key registered, the hint shows and the row has no tooltip.
    EXPECT_TRUE(quickSend->hintView()->isVisible());
    EXPECT_EQ(quickSend->toolTip(), QString());

    // With the key held by another program, the hint is hidden, its text appears nowhere in the
    // window and the tooltip says why.
    fake.hotKey = HotKeyState::fromRegistration(HotKeyPort::kBadAccess);
    changed();
    EXPECT_FALSE(quickSend->hintView()->isVisible());
    EXPECT_FALSE(window->visibleTexts().contains(QStringLiteral("Super+Alt+T")));
    EXPECT_EQ(quickSend->toolTip(), QStringLiteral("Super+Alt+T is not available: another program holds it."));
    QTest::mouseClick(quickSend, Qt::LeftButton); // the row itself still opens Quick Send
    EXPECT_EQ(fake.quickSends, 1);

    // A later successful registration brings the hint back and clears the tooltip.
    fake.hotKey = HotKeyState::fromRegistration(0);
    changed();
    EXPECT_TRUE(quickSend->hintView()->isVisible());
    EXPECT_EQ(quickSend->toolTip(), QString());
}

// With fonts a quarter larger the key no longer fits beside "Quick Send": it is left out, not
// shown cut, and the row's tooltip names it; a key that is not available still says why.
TEST_F(MainWindowTest, AKeyHintThatCannotFitIsLeftOutAndNamedInTheTooltip)
{
    // The scaled fonts must be in place before the window is built and sized to its 900x580
    // minimum, where the hint no longer fits.
    testing::ScaledFonts fonts(1.25);
    window = std::make_unique<MainWindow>(makeSources());
    window->resize(900, 580);
    showWindow();
    SidebarActionRow* quickSend = window->quickSendRow();
    ASSERT_TRUE(quickSend);
    EXPECT_FALSE(quickSend->hintView()->isVisible());
    EXPECT_EQ(quickSend->toolTip(), QStringLiteral("Super+Alt+T"));
    // No text anywhere in the window is drawn cut.
    EXPECT_EQ(testing::clippedText(*window), QStringList());

    fake.hotKey = HotKeyState::fromRegistration(HotKeyPort::kBadAccess);
    changed();
    EXPECT_FALSE(quickSend->hintView()->isVisible());
    EXPECT_EQ(quickSend->toolTip(), QStringLiteral("Super+Alt+T is not available: another program holds it."));
}

TEST_F(MainWindowTest, PillFadesInAndOutInAFifthOfASecond)
{
    // Animations are turned on for this test only, so the pill's opacity really animates.
    Animations::setOff(false);
    showWindow();
    fake.availableVersion = QStringLiteral("2.0");
    changed();
    QPropertyAnimation* in = window->pillFade();
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(window->updatePill()->isVisible());
    // The fade in runs 200 ms from 0 to 1 on Animations::easeOut(); once it finishes, the pill
    // carries no graphics effect.
    EXPECT_EQ(in->duration(), 200);
    EXPECT_EQ(in->startValue().toDouble(), 0.0);
    EXPECT_EQ(in->endValue().toDouble(), 1.0);
    EXPECT_EQ(in->easingCurve(), Animations::easeOut());
    QSignalSpy fadedIn(in, &QAbstractAnimation::finished);
    ASSERT_TRUE(fadedIn.wait());
    EXPECT_TRUE(window->updatePill()->isVisible());
    EXPECT_EQ(window->updatePill()->graphicsEffect(), nullptr);

    // With no available version the pill fades to 0 and hides only when the fade ends.
    fake.availableVersion.reset();
    changed();
    QPropertyAnimation* out = window->pillFade();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(window->updatePill()->isVisible()); // until it has faded
    EXPECT_EQ(out->endValue().toDouble(), 0.0);
    QSignalSpy fadedOut(out, &QAbstractAnimation::finished);
    ASSERT_TRUE(fadedOut.wait());
    EXPECT_FALSE(window->updatePill()->isVisible());
    Animations::setOff(true);
}

TEST_F(MainWindowTest, ScreenshotsOfEverySectionLightAndDark)
{
    fake.notes = 4;
    fake.phones = 1;
    changed();
    std::map<MainSection, QImage> lightShots;
    // Light comes first, so each dark shot can be compared with the light shot already stored for
    // the same section.
    for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(appearance.toStdString());
        ThemeScope::setProcessAppearance(appearance);
        showWindow();
        const QColor canvas = appearance == QStringLiteral("light") ? Theme::canvas.light() : Theme::canvas.dark();
        for (MainSection section : kAllMainSections) {
            SCOPED_TRACE(rawValue(section).toStdString());
            // Switching through nav shows the section's own view, and only that section's row
            // shows the accent bar.
            nav.setSection(section);
            // The section's own view is shown, and only its row carries the accent bar.
            ASSERT_NE(window->sectionView(), nullptr);
            EXPECT_EQ(window->sectionView()->objectName(), QStringLiteral("section-") + rawValue(section));
            EXPECT_TRUE(window->sectionView()->isVisible());
            for (SidebarNavRow* r : window->navRows())
                EXPECT_EQ(r->accentBar()->isVisible(), r->section() == section) << rawValue(r->section()).toStdString();

            const QImage shot = window->grab().toImage();
            EXPECT_EQ(shot.size(), window->size());
            // The column is drawn on the appearance's canvas (its bottom right corner is bare).
            EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() - 2), canvas);
            if (appearance == QStringLiteral("light")) {
                lightShots[section] = shot;
            } else {
                EXPECT_FALSE(compareImages(shot, lightShots[section]).matches);
            }
            EXPECT_FALSE(saveScreenshot(shot, QStringLiteral("mainwindow"),
                                        rawValue(section) + QLatin1Char('-') + appearance)
                             .isEmpty());
        }
        // Hidden, so the next appearance's showWindow exposes the window again under the new
        // theme.
        window->hide();
    }
}

TEST_F(MainWindowTest, TestChannelAnswersStateGrabSwitchAndQuit)
{
    // The fixture's window is dropped so the registry's window is the only main window.
    window.reset();
    WindowRegistry windows;
    windows.registerFactory(QStringLiteral("main"), [this] { return new MainWindow(makeSources()); });
    int quits = 0;
    TestChannel channel(windows, nav, [&quits] { ++quits; });
    tovi::testing::TempDir dir;
    ASSERT_TRUE(channel.listen(QString::fromStdString(dir.path().string()))) << channel.error().toStdString();

    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString((dir / TestChannel::kSocketName).string()));
    ASSERT_TRUE(socket.waitForConnected(2000));
    // Writes one command line, waits for one answer line and returns it trimmed.
    const auto ask = [&](const QByteArray& command) {
        socket.write(command + '\n');
        socket.flush();
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket.canReadLine(); }, tovi::testing::kPatienceMs))
            << command.toStdString();
        return socket.readLine().trimmed();
    };

    // Before the main window is open, a switch has no window to act on.
    EXPECT_EQ(ask("switch notes"), QByteArray("error: unknown section or no main window"));
    windows.open(QStringLiteral("main"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.window(QStringLiteral("main"))));
    fake.notes = 1;
    // The registry's window replaced the fixture's callback through observe, so calling it redraws
    // with the new note count.
    redraw();

    const QJsonObject state = QJsonDocument::fromJson(ask("state")).object();
    EXPECT_EQ(state[QStringLiteral("windows")].toArray().first().toString(), QStringLiteral("main"));
    EXPECT_EQ(state[QStringLiteral("section")].toString(), QStringLiteral("home"));
    EXPECT_EQ(state[QStringLiteral("badges")].toObject()[QStringLiteral("notes")].toString(), QStringLiteral("1"));
    EXPECT_EQ(state[QStringLiteral("status")].toString(), QStringLiteral("Listening"));
    EXPECT_TRUE(state[QStringLiteral("banner")].isNull());
    EXPECT_TRUE(state[QStringLiteral("texts")].toArray().contains(QStringLiteral("Quick Send")));

    bool isNumber = false;
    // A successful switch answers with a number, not "ok".
    ask("switch usage").toInt(&isNumber);
    EXPECT_TRUE(isNumber);
    EXPECT_EQ(nav.section(), MainSection::usage);
    EXPECT_EQ(ask("switch sideways"), QByteArray("error: unknown section or no main window"));

    const QString png = QString::fromStdString((dir / "main.png").string());
    // The grab writes a PNG as wide as the main window.
    EXPECT_EQ(ask("grab " + png.toUtf8()), QByteArray("ok"));
    EXPECT_EQ(QImage(png).width(), windows.window(QStringLiteral("main"))->width());
    EXPECT_EQ(ask("dance"), QByteArray("error: unknown command"));
    EXPECT_EQ(ask("quit"), QByteArray("ok"));
    EXPECT_EQ(quits, 1);
}


// The system's monotonic clock in milliseconds, the clock the test channel reports.
double monotonicMs()
{
    // Seconds are scaled to milliseconds and nanoseconds added in, so 12 s and 500000000 ns give
    // 12500.0.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

TEST_F(MainWindowTest, TestChannelTimesFirstPaintsOnTheMonotonicClock)
{
    // handle() is called directly, without a socket; an answer may come at once or later, and ask
    // clears the list first.
    window.reset();
    WindowRegistry windows;
    windows.registerFactory(QStringLiteral("main"), [this] { return new MainWindow(makeSources()); });
    TestChannel channel(windows, nav, {});
    tovi::testing::TempDir dir;
    ASSERT_TRUE(channel.listen(QString::fromStdString(dir.path().string()))) << channel.error().toStdString();
    QList<QByteArray> answers;
    const auto ask = [&](const QString& line) {
        answers.clear();
        channel.handle(line, [&answers](const QByteArray& answer) { answers << answer; });
    };
    const auto stateValue = [&](const char* key) -> QJsonValue {
        ask(QStringLiteral("state"));
        return QJsonDocument::fromJson(answers.value(0)).object()[QLatin1String(key)];
    };

    // Before any window has painted, both times are null, and "painted" without an object name is
    // an error.
    EXPECT_TRUE(stateValue("firstPaintAt").isNull());
    EXPECT_TRUE(stateValue("switchedAt").isNull());
    ask(QStringLiteral("painted"));
    EXPECT_EQ(answers, QList<QByteArray>{"error: no object name"});

    const double opened = monotonicMs();
    windows.open(QStringLiteral("main"));
    QWidget* main = windows.window(QStringLiteral("main"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    // The first paint time is polled because it is set only once the window has really painted; it
    // lies between opening and now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateValue("firstPaintAt").isDouble(); }, tovi::testing::kPatienceMs));
    EXPECT_GE(stateValue("firstPaintAt").toDouble(), opened);
    EXPECT_LE(stateValue("firstPaintAt").toDouble(), monotonicMs());

    // A section's view, by its object name, from the switch on.
    ask(QStringLiteral("switch notes"));
    // The switch answer may come later, so the test waits for it before reading switchedAt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, tovi::testing::kPatienceMs));
    const double switched = stateValue("switchedAt").toDouble();
    EXPECT_GE(switched, opened);
    // The notes view has painted since the switch, so the answer comes at once with a time no
    // earlier than the switch.
    ask(QStringLiteral("painted section-notes"));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_GE(answers.first().toDouble(), switched);

    // A label with a given text: the answer waits until one paints showing exactly that text.
    auto* late = new QLabel(QStringLiteral("1"), static_cast<MainWindow*>(main)->sectionView());
    late->setObjectName(QStringLiteral("late"));
    late->show();
    // This request waits, because the label has never painted with "2".
    ask(QStringLiteral("painted late 2"));
    // The label's first paint, still showing "1", is the paint that could have answered.
    QList<QByteArray> firstText;
    channel.handle(QStringLiteral("painted late 1"), [&firstText](const QByteArray& answer) { firstText << answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !firstText.isEmpty(); }, tovi::testing::kPatienceMs));
    EXPECT_TRUE(answers.isEmpty());
    // This local shadows the fixture's changed() for the rest of the test.
    const double changed = monotonicMs();
    // Setting "2" causes the paint that answers the waiting request, no earlier than this time.
    late->setText(QStringLiteral("2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, tovi::testing::kPatienceMs));
    EXPECT_GE(answers.first().toDouble(), changed);
    ask(QStringLiteral("painted late 1"));
    EXPECT_EQ(answers.size(), 1) << "painted earlier with its first text";

    // A new switch forgets what painted before it.
    ask(QStringLiteral("switch usage"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, tovi::testing::kPatienceMs));
    // After switching to usage, the notes view does not answer even after a forced repaint of the
    // whole window.
    ask(QStringLiteral("painted section-notes"));
    main->repaint(); // paints every visible widget of the window now
    EXPECT_TRUE(answers.isEmpty());
}

} // namespace
} // namespace tovi::app::testing

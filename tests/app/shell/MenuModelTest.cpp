/*
 * Tests the tray menu's model and the widgets built on it. A fixture wires a MenuModel to a real
 * config, supervisor and events object, plus fakes that record their calls in one shared CallLog.
 * Tests trigger model actions and check which windows open, which folders are shown and how often
 * the quit callback runs. Other tests drive a TrayIcon over the same model to check that its QMenu
 * mirrors the items, that its platform icon waits for a tray host, and that its shortcuts work in
 * app windows. MenuBarIcon tests check rendered pixels at two scales and save screenshots for a
 * visual check.
 */
#include "core/shell/MenuModel.hpp"
#include "support/Patience.hpp"

#include "app/shell/ShellFixture.hpp"
#include "core/base/AppEvents.hpp"
#include "core/config/AppConfig.hpp"
#include "core/design/ToviBrand.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/shell/MenuBarIcon.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/Screenshot.hpp"
#include "support/app/TestAppEnvironment.hpp"
#include "widgets/mainwindow/WindowRegistry.hpp"
#include "widgets/shell/TrayIcon.hpp"

#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using namespace testing;
using tovi::testing::TempDir;

// Fails the test without stopping it when the screenshot helper returns an empty path; the "shell"
// group keeps these images together.
void saveShot(const QImage& image, const QString& name)
{
    EXPECT_FALSE(saveScreenshot(image, QStringLiteral("shell"), name).isEmpty());
}

// Calls statusLine as a static function, with no model. Each server state maps to one fixed text,
// and only the running state names the port. The failed case carries an error message, but the
// expected line does not include it.
TEST(MenuModelStatusLine, ReadsExactlyPerServerState)
{
    struct Case {
        ServerStatus status;
        int port;
        QByteArray utf8;
    };
    const Case kCases[] = {
        {{ServerState::stopped, {}}, 9876, "Tovi \xE2\x80\x94 stopped"},
        {{ServerState::starting, {}}, 9876, "Tovi \xE2\x80\x94 starting\xE2\x80\xA6"},
        {{ServerState::running, {}}, 9876, "Tovi \xE2\x80\x94 listening on :9876"},
        {{ServerState::failed, QStringLiteral("bind 0.0.0.0:9876: Address already in use")},
         9876,
         "Tovi \xE2\x80\x94 daemon failed"},
    };
    for (const Case& c : kCases) {
        // Labels each failure with its expected text, so a failing case can be told apart inside
        // the loop.
        SCOPED_TRACE(c.utf8.toStdString());
        EXPECT_EQ(MenuModel::statusLine(c.status, c.port).toUtf8(), c.utf8);
    }
}

// Members are initialised in declaration order, and each later member takes references to earlier
// ones, so reordering them would build an object from one not yet constructed. The constructor
// body sets the status to stopped so that the first status line is known.
class MenuModelTest : public ::testing::Test {
protected:
    MenuModelTest() { m_status.server = {ServerState::stopped, {}}; }

    // Each test gets its own folder, so defaults.json never carries settings from one test to the
    // next.
    TempDir m_dir;
    UserDefaults m_defaults{m_dir / "defaults.json"};
    AppConfig m_config{m_defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool()};
    CallLog m_log;
    FakeClock m_clock;
    ServerSupervisor m_supervisor{m_clock, ::tovi::testing::testIndexTimer(), ::tovi::testing::testServerPools(),
                                  ::tovi::testing::sandboxStores()};
    FakeStatusSource m_status;
    FakeUpdateCheck m_updates{m_log};
    FakeWindows m_windows{m_log};
    NotificationCenter m_notifications;
    AppEvents m_events{m_notifications};
    FakeDesktopPort m_desktop;
    // Counts calls of the quit callback, which is passed last to the model in place of ending the
    // app.
    int m_quits = 0;
    // The "/state/Tovi" path is what Show Logs hands to the desktop port; the tests check that it
    // arrives unchanged.
    MenuModel m_model{{m_config, m_supervisor, m_status, m_updates, m_windows, m_events, m_desktop,
                       QStringLiteral("/state/Tovi"), [this] { ++m_quits; }}};
};

// Checks all ten items, including three separators, in order. Shortcuts are compared as
// PortableText so the expected text does not depend on the platform's native names for modifiers.
TEST_F(MenuModelTest, ItemsInOrderWithControlShortcuts)
{
    struct Want {
        const char* text;
        const char* shortcut;
        bool separator;
    };
    const Want kWant[] = {
        {"Tovi \xE2\x80\x94 stopped", "", false},
        {"", "", true},
        {"Open Tovi", "Ctrl+Shift+O", false},
        {"Quick Send\xE2\x80\xA6", "", false},
        {"", "", true},
        {"Settings\xE2\x80\xA6", "Ctrl+,", false},
        {"Check for Updates\xE2\x80\xA6", "", false},
        {"Show Logs", "", false},
        {"", "", true},
        {"Quit Tovi", "Ctrl+Q", false},
    };
    const auto items = m_model.items();
    // ASSERT stops the test on a size mismatch, so the indexed loop never reads past either array.
    ASSERT_EQ(items.size(), std::size(kWant));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].separator, kWant[i].separator);
        EXPECT_EQ(items[i].text.toUtf8(), QByteArray(kWant[i].text));
        EXPECT_EQ(items[i].shortcut.toString(QKeySequence::PortableText), QString::fromUtf8(kWant[i].shortcut));
    }
    EXPECT_FALSE(items[0].enabled); // the status line is text only
    EXPECT_EQ(items[0].action, MenuModel::Action::none);
}

// Index 6 is Check for Updates in the layout checked above. setCanCheck emits the controller's
// change signal, and the model must turn it into exactly one changed signal. A trigger while the
// item is disabled must not reach checkForUpdates.
TEST_F(MenuModelTest, CheckForUpdatesFollowsTheUpdateController)
{
    QSignalSpy changed(&m_model, &MenuModel::changed);
    EXPECT_TRUE(m_model.items()[6].enabled);
    m_updates.setCanCheck(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(m_model.items()[6].enabled);
    m_model.trigger(MenuModel::Action::checkForUpdates);
    EXPECT_EQ(m_log.count(QStringLiteral("updates.check")), 0);
    m_updates.setCanCheck(true);
    EXPECT_TRUE(m_model.items()[6].enabled);
    m_model.trigger(MenuModel::Action::checkForUpdates);
    EXPECT_EQ(m_log.count(QStringLiteral("updates.check")), 1);
}

// Before onboarding is completed, openTovi opens the onboarding window; after it, it opens the
// main window. Show Logs goes to the desktop port and quick send to AppEvents, not to the window
// opener, so the log holds only three window calls.
TEST_F(MenuModelTest, ActionsOpenWindowsShowLogsAndQuit)
{
    QSignalSpy quickSend(&m_events, &AppEvents::quickSendOpenRequested);
    m_model.trigger(MenuModel::Action::openTovi);
    m_config.setHasCompletedOnboarding(true);
    m_model.trigger(MenuModel::Action::openTovi);
    m_model.trigger(MenuModel::Action::settings);
    m_model.trigger(MenuModel::Action::showLogs);
    m_model.trigger(MenuModel::Action::quickSend);
    EXPECT_EQ(m_log.calls(), (QStringList{QStringLiteral("window.open(onboarding)"), QStringLiteral("window.open(main)"),
                                          QStringLiteral("window.open(settings)")}));
    EXPECT_EQ(m_desktop.shownFolders, QList<QStringList>{QStringList{QStringLiteral("/state/Tovi")}});
    EXPECT_EQ(quickSend.count(), 1);
    EXPECT_EQ(m_quits, 0);
    m_model.trigger(MenuModel::Action::quit);
    EXPECT_EQ(m_quits, 1);
}

// Setting the port counts as one change. Once the status source reports running, and with no
// server bound, the line uses the configured 9000 rather than any other port.
TEST_F(MenuModelTest, StatusLineNamesTheConfiguredPortUntilAServerHasBound)
{
    QSignalSpy changed(&m_model, &MenuModel::changed);
    m_config.setPort(9000);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m_model.statusLine(), QStringLiteral("Tovi \u2014 stopped"));

    // The state is the status source's; no server has bound, so the port is the configured one.
    m_status.set([](FakeStatusSource& s) { s.server = {ServerState::running, {}}; });
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(m_model.statusLine(), QStringLiteral("Tovi \u2014 listening on :9000"));
}

// The ten QActions match the model's ten items, separators included, so the same indexes apply.
// Turning updates off must reach the action at index 6 without the test doing anything to the
// menu.
TEST_F(MenuModelTest, TrayMenuMirrorsTheModelAndItsScreenshot)
{
    FakeStatusSource health;
    FakeTrayHost host;
    TrayIcon tray(m_model, health, m_events, ToviBrand::markTemplate().image, host);
    QMenu* menu = tray.menu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 10);
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Open Tovi"));
    EXPECT_EQ(actions[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    EXPECT_TRUE(actions[6]->isEnabled());
    m_updates.setCanCheck(false);
    EXPECT_FALSE(menu->actions()[6]->isEnabled());

    menu->actions()[7]->trigger(); // "Show Logs", queued
    // Spins the event loop until the queued action has run, up to the shared patience limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_desktop.shownFolders.isEmpty(); }, tovi::testing::kPatienceMs));
    EXPECT_EQ(m_desktop.shownFolders, QList<QStringList>{QStringList{QStringLiteral("/state/Tovi")}});

    menu->popup(QPoint(10, 10));
    // The menu must be exposed before it is grabbed, or the screenshot would not show painted
    // content.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    saveShot(menu->grab().toImage(), QStringLiteral("tray-menu"));
    menu->hide();
}

// With no tray host, show returns false and no platform icon exists. When the host appears, the
// icon is built, shown and given the tray's menu; a second appear leaves it as it is. A host that
// is already present lets show succeed at once.
TEST_F(MenuModelTest, TrayIconShowsWhenATrayHostAppearsLater)
{
    FakeStatusSource health;
    FakeTrayHost host;
    TrayIcon tray(m_model, health, m_events, ToviBrand::markTemplate().image, host);
    EXPECT_FALSE(tray.show());
    // The platform icon is not built without a host: building it would fix the platform's choice.
    EXPECT_EQ(tray.trayIcon(), nullptr);

    host.appear(); // a panel restarted, an extension enabled
    ASSERT_NE(tray.trayIcon(), nullptr);
    EXPECT_TRUE(tray.trayIcon()->isVisible());
    EXPECT_EQ(tray.trayIcon()->contextMenu(), tray.menu());
    EXPECT_FALSE(tray.trayIcon()->icon().isNull());
    host.appear(); // once shown, nothing more to do
    EXPECT_TRUE(tray.trayIcon()->isVisible());

    FakeTrayHost present;
    present.present = true;
    TrayIcon shown(m_model, health, m_events, ToviBrand::markTemplate().image, present);
    EXPECT_TRUE(shown.show());
    ASSERT_NE(shown.trayIcon(), nullptr);
    EXPECT_TRUE(shown.trayIcon()->isVisible());
}

// The tray's keyboard actions are added to an open app window, so its shortcuts fire there.
// Onboarding is not completed in this fixture, so Ctrl+Shift+O opens onboarding. The test waits on
// the quit count because Ctrl+Q is the last key sent.
TEST_F(MenuModelTest, MenuShortcutsWorkInTheApplicationsWindows)
{
    FakeStatusSource health;
    FakeTrayHost host;
    TrayIcon tray(m_model, health, m_events, ToviBrand::markTemplate().image, host);
    WindowRegistry registry;
    registry.registerFactory(QStringLiteral("quick-send"), [] { return new QWidget; });
    registry.open(QStringLiteral("quick-send"));
    registry.addWindowActions(tray.keyboardActions());
    QWidget& window = *registry.window(QStringLiteral("quick-send"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, tovi::testing::kPatienceMs));
    EXPECT_EQ(m_log.calls(),
              (QStringList{QStringLiteral("window.open(settings)"), QStringLiteral("window.open(onboarding)")}));
    EXPECT_EQ(m_quits, 1);
}

// Starting and amber are expected to share one colour. At each scale, the image's device pixel
// ratio equals the scale and its height is kHeight times the scale. Dot pixels may differ by up to
// 2 per channel, which leaves room for antialiasing.
TEST(MenuBarIcon, DotColourFollowsTheOverallHealth)
{
    struct Case {
        const char* name;
        MenuBarIcon::Health health;
        QRgb rgb;
    };
    const Case kCases[] = {
        {"green", MenuBarIcon::Health::green, qRgb(0x4f, 0x7a, 0x5e)},
        {"starting", MenuBarIcon::Health::starting, qRgb(0xc2, 0x8a, 0x1f)},
        {"amber", MenuBarIcon::Health::amber, qRgb(0xc2, 0x8a, 0x1f)},
        {"red", MenuBarIcon::Health::red, qRgb(0xb3, 0x46, 0x4a)},
    };
    const QImage mark = ToviBrand::markTemplate().image;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MenuBarIcon::dotColor(c.health).rgb(), c.rgb);
        for (const qreal scale : {1.0, 2.0}) {
            const QImage image = MenuBarIcon::render(mark, c.health, scale);
            EXPECT_EQ(image.devicePixelRatio(), scale);
            EXPECT_EQ(image.height(), int(MenuBarIcon::kHeight * scale));
            // The dot's centre: 3 px in from the right edge (after the 1 px margin), mid-height.
            const QPoint centre(int((MenuBarIcon::logicalWidth(mark) - 1 - 3) * scale), int(11 * scale));
            const QColor pixel = image.pixelColor(centre);
            EXPECT_NEAR(pixel.red(), qRed(c.rgb), 2);
            EXPECT_NEAR(pixel.green(), qGreen(c.rgb), 2);
            EXPECT_NEAR(pixel.blue(), qBlue(c.rgb), 2);
            saveShot(image, QStringLiteral("tray-icon-%1-%2x").arg(QLatin1String(c.name)).arg(int(scale)));
        }
    }
}

TEST(MenuBarIcon, MarkIsWhiteWithADarkEdgeOnAnyPanel)
{
    // A solid square mark: its middle is white, just outside its left edge is dark.
    QImage mark(30, 30, QImage::Format_ARGB32);
    mark.fill(Qt::black);
    const QImage image = MenuBarIcon::render(mark, MenuBarIcon::Health::green, 2.0);
    // At scale 2, this samples device pixel x 17, y 22, which lies inside the square.
    const QColor middle = image.pixelColor(int(8.5 * 2), 22);
    EXPECT_EQ(middle, QColor(Qt::white));
    const QColor edge = image.pixelColor(1, 22); // 1 device pixel left of the mark (which starts at 1 dip)
    // The edge must be mostly opaque and dark, not transparent, so the mark stays visible on a
    // light panel.
    EXPECT_GT(edge.alpha(), 150);
    EXPECT_LT(edge.lightness(), 60);

    const QImage brand = MenuBarIcon::render(ToviBrand::markTemplate().image, MenuBarIcon::Health::green, 2.0);
    // Composites the real mark onto a dark and a light panel for screenshots only; nothing is
    // asserted here.
    for (const QColor panel : {QColor(0x20, 0x20, 0x20), QColor(0xf0, 0xf0, 0xf0)}) {
        QImage onPanel(brand.size(), QImage::Format_ARGB32);
        onPanel.fill(panel);
        QPainter p(&onPanel);
        p.drawImage(QPoint(0, 0), brand);
        p.end();
        saveShot(onPanel, QStringLiteral("tray-icon-on-%1-panel").arg(panel.lightness() < 128 ? "dark" : "light"));
    }
}

} // namespace
} // namespace tovi::app

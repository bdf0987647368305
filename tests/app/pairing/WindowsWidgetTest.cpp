/*
 * Drives the pairing, onboarding and phones windows through their steps against a scripted
 * rendezvous service, a fake clock and fake status, tray and notifier ports. The tests check
 * geometry, visibility, fitted text and model state in light and dark appearances, and save
 * screenshots. The fixture owns every collaborator. SetUp fixes fonts, theme and animations,
 * scripts a registered device, builds the client, and makes the status source follow the
 * supervisor, tunnel and client. Helpers like setPaired and setPhones script a reply and then
 * fetch it through the client, so views see changes the way a poll delivers them.
 */
#include "core/config/AppConfig.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/CoreConversions.hpp"
#include "core/design/Font.hpp"
#include "core/config/LaunchAtLogin.hpp"
#include "core/pairing/LocalPairings.hpp"
#include "core/archive/NoteArchive.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/reachability/TunnelManager.hpp"
#include "core/ports/WindowOpener.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/pairing/OnboardingFlow.hpp"
#include "widgets/pairing/PairingView.hpp"
#include "widgets/pairing/PhoneRowDelegate.hpp"
#include "widgets/pairing/PhonesView.hpp"
#include "widgets/design/TLinkButton.hpp"
#include "widgets/style/ThemedLabel.hpp"
#include "widgets/style/ThemeScope.hpp"

#include "app/rendezvous/RendezvousFixture.hpp"
#include "support/Patience.hpp"
#include "support/app/FakeTrayHost.hpp"
#include "core/reachability/HealthMonitor.hpp"
#include "core/shell/TrayPresence.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeDesktopNotifier.hpp"
#include "support/app/FakeProcessLauncher.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/Screenshot.hpp"
#include "support/app/ScriptedStatusProbe.hpp"
#include "support/TestServer.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QContextMenuEvent>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

namespace tovi::app::testing {
namespace {

using namespace std::chrono_literals;

// A NoteArchive that only serves recent runs. Tests fill runs directly, and every other query
// answers empty or does nothing.
class FixedArchive final : public NoteArchive {
public:
    std::vector<NoteRunPair> runs;
    std::vector<NoteRecord> listNotes() override { return {}; }
    std::vector<NoteRunPair> recentRuns(std::int64_t limit) override
    {
        // Returns the first min(limit, size) runs in insertion order. With 7 runs and a limit of
        // 10, all 7 come back because the limit is clamped to the size.
        return {runs.begin(), runs.begin() + std::min<std::int64_t>(limit, std::int64_t(runs.size()))};
    }
    std::optional<StoredNote> loadNote(const std::string&) override { return std::nullopt; }
    void deleteNote(const std::string&) override {}
};

// A WindowOpener that ignores every request, for tests that do not check which window gets opened.
class NullOpener final : public WindowOpener {
public:
    void open(const QString&) override {}
};

class WindowsWidgetTest : public RendezvousFixture {
public:
    // Reads and writes through the fixture's defaults store, which is the same store
    // makeClientWithoutAService clears the device id and token from.
    AppConfig config{defaults};
    FakeProcessLauncher launcher;
    ScriptedStatusProbe probe;
    LogRecorder log;
    // The shared tunnel manager with default options, followed by status. The local-network tests
    // build their own manager that finds no program.
    TunnelManager tunnel{clock, launcher, probe, nullptr, log.sink(), TunnelManager::Options{}};
    ServerSupervisor supervisor{clock, ::tovi::testing::sandboxStores()};
    // The login item's file lives under the test directory's autostart path and launches
    // /usr/bin/true, so toggling it in the checkbox test writes only below dir.
    LaunchAtLogin login{QString::fromStdString((dir / "autostart").string()), QStringLiteral("/usr/bin/true")};
    NullOpener opener;
    // Built by an immediately invoked lambda so the field starts out reporting a running server on
    // port 9876.
    FakeServerStatus runningServer = [] {
        FakeServerStatus server;
        server.status.state = ServerState::running;
        server.port = 9876;
        return server;
    }();
    // Shared by every onboarding flow in a test, so a LAN approval recorded here is still known to
    // a second flow built afterwards.
    LocalPairings localPairings;
    FixedArchive archive;
    NotificationCenter notifications;
    AppEvents events{notifications};
    QThreadPool pool;
    // Created in SetUp after the registration is stored. Tests that need no service build a
    // separate client with makeClientWithoutAService.
    std::unique_ptr<Rendezvous> client;
    FakeTrayHost trayHost; // present (SetUp)
    testing::FakeDesktopNotifier notifier;
    testing::FakeAlertPort alerts;
    TrayPresence trayPresence{trayHost, notifier, alerts};
    HealthMonitor health{clock, probe, notifier, log.sink()};
    FakeStatusSource status; // follows the supervisor, the tunnel and the client (SetUp)

    // Fixed font families, the light appearance and disabled animations keep sizes and screenshots
    // the same from run to run. The device route answers unpaired until a test calls setPaired.
    void SetUp() override
    {
        Font::setFamiliesForTesting(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"));
        ThemeScope::setProcessAppearance(QStringLiteral("light"));
        Animations::setOff(true);
        service.scriptRegisteredDevice();
        service.answerJson("GET", "/api/devices/dev-1", 200, {{"paired", false}});
        storeRegistration();
        client = makeClient();
        trayHost.present = true;
        status.follow(supervisor);
        status.follow(tunnel);
        status.follow(*client);
        config.setPublicURL(QStringLiteral("https://quiet-river-1234.example.net"));
    }
    // Appearance is process-wide and tests switch it inside loops, so it is put back to light for
    // whatever test runs next.
    void TearDown() override { ThemeScope::setProcessAppearance(QStringLiteral("light")); }

    // Host name, LAN address and server are fixed values, so the pairing text a view builds from
    // them does not depend on the machine running the tests.
    PairingEnvironment environment()
    {
        PairingEnvironment env;
        env.hostName = [] { return QStringLiteral("Studio Desk"); };
        env.lanAddress = [] { return std::optional<QString>(QStringLiteral("192.168.1.20")); };
        env.server = &runningServer;
        return env;
    }

    // The onboarding window over `rendezvous` and what `source` says of the services.
    OnboardingFlow::Sources onboarding(Rendezvous& rendezvous, const StatusSource& source, WindowOpener& windows)
    {
        // Aggregate initialisation, so the values must follow the member order of
        // OnboardingFlow::Sources. The lambda reads the supervisor's running binary each time it
        // is called, not once here.
        return {config,       source, rendezvous, localPairings, login,
                windows,      clock,  health,     trayPresence,  [this] { return supervisor.runningClaudeBin(); },
                environment()};
    }
    // The usual onboarding sources: the registered client, the fixture's status and an opener that
    // ignores requests.
    OnboardingFlow::Sources onboarding() { return onboarding(*client, status, opener); }

    // Phones view sources over the registered client and fixture status; each test supplies its
    // own NotesLibrary.
    PhonesView::Sources phones(NotesLibrary& library) { return {config, *client, status, library, clock, environment()}; }

    // The scripted reply must be set before the fetch, because fetchPairedStatus reads whatever
    // the device route answers at that moment; run hands the fetch its completion callback.
    void setPaired(bool paired)
    {
        service.answerJson("GET", "/api/devices/dev-1", 200, {{"paired", paired}});
        run([this](auto done) { client->fetchPairedStatus(done); });
    }

    // Same order as setPaired: script the paired-phones reply first, then fetch it so the client's
    // list and any view following it update.
    void setPhones(const QJsonArray& phones)
    {
        service.answerJson("GET", "/api/devices/dev-1/paired-phones", 200, {{"phones", phones}});
        run([this](auto done) { client->fetchPairedPhones(done); });
    }

    // Layouts and updates asked for so far are posted events: deliver them.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    // A computer on its own network: no rendezvous service (not registered either) ...
    std::unique_ptr<Rendezvous> makeClientWithoutAService()
    {
        // Removing the stored device id and token first means the new client starts unregistered.
        // The .invalid host name never resolves, so no service ever answers it.
        defaults.remove(Rendezvous::kDeviceIdKey);
        defaults.remove(Rendezvous::kTokenKey);
        return makeClient([] { return QStringLiteral("https://rendezvous.tovi.invalid"); });
    }

    // ... and no tunnel program: a tunnel manager that has looked and found none.
    std::unique_ptr<TunnelManager> makeTunnelNotInstalled()
    {
        TunnelManager::Options options;
        // The only candidate is a path under dir that is never created, so the search finds no
        // program. The tests assert that the resulting state is notInstalled.
        options.candidates = {QString::fromStdString((dir / "no-cloudflared-here").string())};
        auto absent = std::make_unique<TunnelManager>(clock, launcher, probe, nullptr, log.sink(), options);
        // start makes the manager look for its program; the empty callback discards any URL it
        // would report.
        absent->start(9876, [](const QString&) {});
        return absent;
    }

    // A bare card has no window around it: give it the canvas its hosts draw.
    static void onCanvas(QWidget& widget)
    {
        // Paints the widget's background with the theme canvas colour for the current process
        // appearance, so a screenshot of a bare card matches how it looks inside its window.
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, Theme::canvas.resolve(ThemeScope::processAppearance()));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
    }
};

const char* const kAppearances[] = {"light", "dark"};

TEST_F(WindowsWidgetTest, PairingCardsGeometryAndScreenshots)
{
    // Each pass builds a fresh view under one appearance, after scripting a pairing code that
    // expires 125 seconds after the fake clock's now and a running tunnel.
    for (const char* appearance : kAppearances) {
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        service.answerJson("POST", "/api/devices/dev-1/pairing-code", 200,
                           {{"code", "482913"}, {"expiresAt", clock.now().addSecs(125).toString(Qt::ISODate)}});
        status.set([](FakeStatusSource& s) {
            s.tunnel = TunnelState::running(QStringLiteral("https://quiet-river-1234.example.net"));
        });
        PairingView view(config, *client, status, clock, environment());
        onCanvas(view);
        view.show();
        // The code arrives through the client's request, so the test waits for it before measuring
        // anything.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().code().has_value(); }, tovi::testing::kPatienceMs));
        settle();
        EXPECT_EQ(view.qrSquare()->size(), QSize(200, 200));
        // A 200-pixel QR square placed at (20, 20) leaves a 20-pixel margin on each side, which
        // gives the 240 × 240 card: 20 + 200 + 20.
        EXPECT_EQ(view.qrSquare()->geometry(), QRect(20, 20, 200, 200));
        EXPECT_EQ(view.qrCard()->size(), QSize(240, 240));
        saveScreenshot(view, QStringLiteral("windows"), QStringLiteral("pairing-qr-%1").arg(appearance));
        // toggleMode hides the QR card and shows the one-time code card in its place.
        view.model().toggleMode();
        settle();
        EXPECT_TRUE(view.otpCard()->isVisible());
        EXPECT_FALSE(view.qrCard()->isVisible());
        saveScreenshot(view, QStringLiteral("windows"), QStringLiteral("pairing-code-%1").arg(appearance));
    }
}

TEST_F(WindowsWidgetTest, PairingConfirmationReplacesTheCards)
{
    // One phone and an unpaired state are scripted before the view exists. Turning paired on
    // afterwards must call the callback exactly once and replace the QR card with the
    // confirmation.
    setPhones({QJsonObject{{"id", "p1"}, {"platform", "ios"}, {"name", "Ann’s iPhone"}}});
    setPaired(false);
    int paired = 0;
    PairingView view(config, *client, status, clock, environment(), [&paired] { ++paired; });
    onCanvas(view);
    view.show();
    setPaired(true);
    settle();
    EXPECT_EQ(paired, 1);
    EXPECT_TRUE(view.confirmation()->isVisible());
    EXPECT_FALSE(view.qrCard()->isVisible());
    saveScreenshot(view, QStringLiteral("windows"), QStringLiteral("pairing-confirmed"));
}

TEST_F(WindowsWidgetTest, OnboardingGeometryAndEveryStep)
{
    for (const char* appearance : kAppearances) {
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        OnboardingFlow flow(onboarding());
        flow.show();
        settle();
        EXPECT_EQ(flow.size(), QSize(560, 600));
        EXPECT_EQ(flow.dots()->size(), QSize(48, 6));
        EXPECT_EQ(flow.dots()->dotRect(0).size(), QSize(6, 6));
        // geometry().bottom() is the last pixel row of the dots, so the extra 1 makes this the gap
        // below them, which must be exactly 20.
        EXPECT_EQ(flow.height() - flow.dots()->geometry().bottom() - 1, 20);
        EXPECT_FALSE(flow.backButton()->isVisible());
        const QString name = QStringLiteral("onboarding-%1-%2");
        saveScreenshot(flow, QStringLiteral("windows"), name.arg("1-welcome", appearance));

        // setUp moves to the second step; dot indices start at 0, so current() is 1.
        flow.model().setUp();
        settle();
        EXPECT_EQ(flow.checkList()->width(), 280);
        EXPECT_EQ(flow.dots()->current(), 1);
        EXPECT_FALSE(flow.backButton()->isVisible());
        saveScreenshot(flow, QStringLiteral("windows"), name.arg("2-starting", appearance));

        // The pair step is the first one with a back button, placed 16 pixels in from the top-left
        // corner.
        flow.model().continueToPair();
        settle();
        EXPECT_TRUE(flow.backButton()->isVisible());
        EXPECT_EQ(flow.backButton()->geometry().topLeft(), QPoint(16, 16));
        ASSERT_NE(flow.pairingView(), nullptr);
        saveScreenshot(flow, QStringLiteral("windows"), name.arg("3-pair", appearance));

        // paired() waits one second on the fake clock before moving on. Advancing it reaches done,
        // and the pairing view is dropped.
        flow.model().paired();
        clock.advance(1s);
        settle();
        EXPECT_EQ(flow.model().step(), OnboardingStep::done);
        EXPECT_EQ(flow.pairingView(), nullptr);
        saveScreenshot(flow, QStringLiteral("windows"), name.arg("4-done", appearance));
    }
}

// Layouts and posted work, without waiting for time to pass.
void flushEvents()
{
    // Three rounds, because delivering an event can post another one, such as a layout that asks
    // its parent to lay out in turn, which a single round would leave queued.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Every step at the window's fixed size, with a failed tunnel and no Claude Code (the longest
// readiness texts), in both appearances, with the tests' font and a quarter larger: no text is
// cut; a long check line continues on a second line.
TEST_F(WindowsWidgetTest, OnboardingFitsWithDefaultAndLargerFonts)
{
    // Pointing the configured binary at a path that does not exist gives the missing-binary
    // readiness text.
    config.setClaudeBin(QStringLiteral("/nonexistent/claude"));
    for (double scale : {1.0, 1.25}) {
        // ScaledFonts lasts for one pass of the outer loop, so every window in that pass is built
        // and destroyed under the same scale.
        testing::ScaledFonts fonts(scale);
        for (const char* appearance : kAppearances) {
            ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
            OnboardingFlow flow(onboarding());
            flow.show();
            flushEvents();
            const auto check = [&](const char* step) {
                SCOPED_TRACE(QStringLiteral("%1 %2 x%3").arg(step, appearance).arg(scale).toStdString());
                EXPECT_EQ(flow.size(), QSize(560, 600));
                // Joining the clipped strings makes a failure print each cut text; an empty result
                // means nothing was cut.
                EXPECT_EQ(testing::clippedText(flow).join(QLatin1Char('\n')).toStdString(), "");
                saveScreenshot(flow.grab().toImage(), QStringLiteral("fit"),
                               QStringLiteral("onboarding-%1-%2%3")
                                   .arg(step, appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
            };
            check("1-welcome");
            // Set before setUp, so the starting step shows a failed tunnel and a four-digit
            // project count.
            status.set([](FakeStatusSource& s) {
                s.tunnel = TunnelState::failed(QStringLiteral("exited"));
                s.projects = 1234;
            });
            flow.model().setUp();
            flushEvents();
            check("2-starting");
            flow.model().continueToPair();
            flushEvents();
            check("3-pair");
            flow.model().paired();
            clock.advance(1s);
            flushEvents();
            check("4-done");
        }
    }
}

// Without a tray host the done step says where Tovi is found again, and fits; a host appearing
// later brings the tray's words back.
TEST_F(WindowsWidgetTest, OnboardingDoneStepWithoutATrayHost)
{
    // Without a tray host, the done step must point to the applications menu instead of the tray.
    trayHost.present = false;
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        for (const char* appearance : kAppearances) {
            SCOPED_TRACE(QStringLiteral("%1 x%2").arg(appearance).arg(scale).toStdString());
            ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
            OnboardingFlow flow(onboarding());
            flow.show();
            // All three step calls run back to back with only the one-second advance, so the flow
            // reaches done without being drawn at each step.
            flow.model().setUp();
            flow.model().continueToPair();
            flow.model().paired();
            clock.advance(1s);
            flushEvents();
            ASSERT_EQ(flow.model().step(), OnboardingStep::done);
            auto* detail = flow.findChild<QLabel*>(QStringLiteral("doneDetail"));
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(detail->text(),
                      QStringLiteral("Write a note and Tovi it. Watch it land here.\n"
                                     "Tovi keeps running in the background — reopen it from the applications menu."));
            EXPECT_EQ(testing::clippedText(flow), QStringList());
            saveScreenshot(flow.grab().toImage(), QStringLiteral("windows"),
                           QStringLiteral("onboarding-4-done-no-tray-%1%2")
                               .arg(appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
        }
    }
    // The doneDetail label already exists on a freshly built flow, so its text can be checked
    // right after appear() without walking through the steps.
    OnboardingFlow flow(onboarding());
    trayHost.appear();
    EXPECT_TRUE(flow.findChild<QLabel*>(QStringLiteral("doneDetail"))
                    ->text()
                    .endsWith(QStringLiteral("Tovi lives in your panel — look for the T in the tray.")));
}

// The same on the local network only (no tunnel program, no rendezvous service): the readiness
// line and the pairing card's status line fit whole.
TEST_F(WindowsWidgetTest, OnboardingOnTheLocalNetworkFitsWithDefaultAndLargerFonts)
{
    // A client with no service and a tunnel that found no program, watched by a separate status
    // source so the fixture's status is left untouched.
    auto none = makeClientWithoutAService();
    auto absentTunnel = makeTunnelNotInstalled();
    TunnelManager& absent = *absentTunnel;
    ASSERT_EQ(absent.state().kind(), TunnelState::Kind::notInstalled);
    FakeStatusSource local;
    local.follow(*none);
    local.follow(absent);
    local.follow(supervisor);
    for (double scale : {1.0, 1.25}) {
        testing::ScaledFonts fonts(scale);
        for (const char* appearance : kAppearances) {
            ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
            OnboardingFlow flow(onboarding(*none, local, opener));
            flow.show();
            flushEvents();
            const auto check = [&](const char* step) {
                SCOPED_TRACE(QStringLiteral("%1 %2 x%3").arg(step, appearance).arg(scale).toStdString());
                EXPECT_EQ(testing::clippedText(flow).join(QLatin1Char('\n')).toStdString(), "");
                saveScreenshot(flow.grab().toImage(), QStringLiteral("fit"),
                               QStringLiteral("onboarding-local-%1-%2%3")
                                   .arg(step, appearance, scale == 1.0 ? QString() : QStringLiteral("-large-fonts")));
            };
            // Twelve projects are reported before setUp, so the starting step has a readiness line
            // to fit next to the local-only messages.
            local.set([](FakeStatusSource& s) { s.projects = 12; });
            flow.model().setUp();
            flushEvents();
            check("2-starting");
            flow.model().continueToPair();
            flushEvents();
            check("3-pair");
        }
    }
}

TEST_F(WindowsWidgetTest, OnboardingCheckboxFollowsTheLoginItem)
{
    // The checkbox starts unchecked because the login item is not registered. Each click writes
    // through to login, and a second click unregisters it again.
    OnboardingFlow flow(onboarding());
    flow.show();
    flow.model().setUp();
    EXPECT_FALSE(flow.loginCheckBox()->isChecked());
    flow.loginCheckBox()->click();
    EXPECT_TRUE(flow.loginCheckBox()->isChecked());
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    flow.loginCheckBox()->click();
    EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
}

// A stock build: no rendezvous service. A LAN pairing the user approves finishes onboarding, and
// running onboarding again with that phone known moves on by itself.
TEST_F(WindowsWidgetTest, OnboardingFinishesAfterALanPairingWithoutARendezvousService)
{
    // Records each window id it is asked to open, so the test can check that openTovi asks for the
    // main window.
    class RecordingOpener final : public WindowOpener {
    public:
        QStringList opened;
        void open(const QString& id) override { opened.append(id); }
    } recording;
    auto none = makeClientWithoutAService();
    FakeStatusSource local;
    local.follow(*none);
    local.follow(tunnel);
    local.follow(supervisor);
    // Waits until the flow has a pairing view and that view's model reports itself shown, which
    // happens asynchronously after continueToPair.
    const auto pairStepShown = [](OnboardingFlow& flow) {
        return QTest::qWaitFor([&] { return flow.pairingView() && flow.pairingView()->model().isShown(); },
                               tovi::testing::kPatienceMs);
    };

    OnboardingFlow flow(onboarding(*none, local, recording));
    flow.show();
    flow.model().setUp();
    flow.model().continueToPair();
    ASSERT_TRUE(pairStepShown(flow));
    PairingView& card = *flow.pairingView();
    EXPECT_EQ(card.model().hint().text, QString::fromUtf8(kNoRendezvousCodeHint));
    EXPECT_FALSE(card.confirmation()->isVisible());

    // A LAN approval from localPairings confirms the pairing at once, with no rendezvous service
    // involved.
    localPairings.lanApproved(QStringLiteral("Pixel 8"));
    EXPECT_TRUE(card.confirmation()->isVisible());
    EXPECT_EQ(card.model().pairedName(), QStringLiteral("Pixel 8 is connected."));
    saveScreenshot(flow, QStringLiteral("windows"), QStringLiteral("onboarding-lan-paired"));
    // The move to done waits exactly one second: after 999 ms the flow is still on pair, and the
    // next millisecond crosses the threshold.
    clock.advance(999ms);
    EXPECT_EQ(flow.model().step(), OnboardingStep::pair);
    clock.advance(1ms);
    EXPECT_EQ(flow.model().step(), OnboardingStep::done);
    EXPECT_EQ(flow.model().doneTitle(), QStringLiteral("Pixel 8 is connected."));
    // openTovi asks the opener for "main" and marks onboarding completed in config.
    flow.model().openTovi();
    EXPECT_EQ(recording.opened, QStringList{QStringLiteral("main")});
    EXPECT_TRUE(config.hasCompletedOnboarding());

    // "Run onboarding again": the pair step confirms the phone seen earlier and moves on.
    OnboardingFlow again(onboarding(*none, local, recording));
    again.show();
    again.model().setUp();
    again.model().continueToPair();
    ASSERT_TRUE(pairStepShown(again));
    // localPairings still remembers Pixel 8, so the confirmation shows without a new approval, and
    // the same one-second delay leads to done.
    EXPECT_TRUE(again.pairingView()->confirmation()->isVisible());
    clock.advance(1s);
    EXPECT_EQ(again.model().step(), OnboardingStep::done);
}

// Builds a phone entry in the service's JSON shape, with the id reused as installId. A null name
// leaves the name field out. seenAgo seconds put lastSeenAt that far before now, and nullopt
// leaves the phone never seen.
QJsonObject phoneJson(const char* id, const char* platform, const char* name, std::optional<int> seenAgo,
                      const QDateTime& now)
{
    QJsonObject o{{"id", id}, {"platform", platform}, {"addedAt", "2025-01-20T10:00:00Z"}, {"installId", id}};
    if (name)
        o.insert("name", name);
    if (seenAgo)
        o.insert("lastSeenAt", now.addSecs(-*seenAgo).toString(Qt::ISODate));
    return o;
}

TEST_F(WindowsWidgetTest, PhonesListGeometryAndScreenshots)
{
    const QDateTime now = clock.now();
    // Seven runs spaced 900 seconds apart, going back from now: run 0 has a long title, run 2
    // exits with 1, and run 3 has an empty project.
    for (int i = 0; i < 7; ++i) {
        NoteRunPair pair;
        pair.note.title = i == 0 ? "Fix the flaky login test and open a pull request" : "Note " + std::to_string(i);
        pair.run.id = "run-" + std::to_string(i);
        pair.run.exitCode = i == 2 ? 1 : 0;
        pair.run.project = i == 3 ? "" : "tovi";
        pair.run.startedAt = toCore(now.addSecs(-900 * (i + 1)));
        archive.runs.push_back(pair);
    }
    NotesLibrary library(archive, events, clock, pool);
    // NotesLibrary loads on the thread pool, so the test waits until all seven runs have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.recentRuns().size() == 7; }, tovi::testing::kPatienceMs));
    // p2 sends its platform in upper case, and p3 has neither a name nor a lastSeenAt.
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "ANDROID", nullptr, 30, now),
               phoneJson("p3", "ios", nullptr, std::nullopt, now)});

    for (const char* appearance : kAppearances) {
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        PhonesView view(phones(library));
        view.resize(1000, 1100);
        view.show();
        settle();
        ASSERT_EQ(view.shownLayout(), PhonesLayout::phoneList);
        QWidget* column = view.column();
        EXPECT_EQ(column->width(), 760);
        const QPoint left = column->mapTo(&view, QPoint(0, 0));
        // Centring a 760-wide column in a 1000-wide view puts its left edge at (1000 − 760) / 2 =
        // 120. The 8-pixel tolerance allows for the scroll bar.
        EXPECT_NEAR(left.x(), (1000 - 760) / 2, 8); // the scroll bar may take its width on the right

        // Three phone rows and six received rows, each list as tall as its rows (the last divider
        // out of view), the "…" button 14 in from the row's end.
        ASSERT_EQ(view.phoneRows().rowCount(), 3);
        EXPECT_EQ(view.phoneList()->height(), 3 * PhoneRowDelegate::rowHeight() - 1);
        EXPECT_GE(PhoneRowDelegate::rowHeight(), 12 + 36 + 12 + 1);
        EXPECT_EQ(view.phoneList()->width(), 760 - 48);
        const QRect button = PhoneRowDelegate::menuButtonRect(view.phoneList()->visualRect(view.phoneRows().index(0)));
        EXPECT_EQ(button.size(), QSize(28, 28));
        // right() is the last pixel column, so viewport width − 1 − 14 places the button's right
        // edge 14 pixels in from the row's end.
        EXPECT_EQ(button.right(), view.phoneList()->viewport()->width() - 1 - 14);
        EXPECT_EQ(view.receivedRows().rowCount(), 6);
        EXPECT_EQ(view.receivedList()->height(), 6 * ReceivedRowDelegate::rowHeight() - 1);
        EXPECT_EQ(PhoneRowDelegate::kDividerInset, 62);
        EXPECT_EQ(ReceivedRowDelegate::kDividerInset, 36);
        saveScreenshot(view.grab().toImage(), QStringLiteral("windows"), QStringLiteral("phones-list-%1").arg(appearance));

        // The sheet is 420 wide. After it closes, pairingSheet() returns null, so the view does
        // not keep a closed sheet.
        view.openPairingSheet();
        settle();
        ASSERT_TRUE(view.pairingSheet());
        EXPECT_EQ(view.pairingSheet()->width(), 420);
        saveScreenshot(*view.pairingSheet(), QStringLiteral("windows"), QStringLiteral("phones-sheet-%1").arg(appearance));
        view.pairingSheet()->close();
        settle();
        EXPECT_FALSE(view.pairingSheet());
    }
}

TEST_F(WindowsWidgetTest, PhonesListChangesInPlaceAndKeepsAnOpenMenu)
{
    const QDateTime now = clock.now();
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel", 30, now),
               phoneJson("p3", "ios", "Old iPhone", std::nullopt, now)});
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    settle();
    PhoneRowsModel& rows = view.phoneRows();
    ASSERT_EQ(rows.rowCount(), 3);
    QListView* list = view.phoneList();

    // The "…" button of the second row opens its menu.
    const QRect button = PhoneRowDelegate::menuButtonRect(list->visualRect(rows.index(1)));
    // Clicking the centre of row 1's button rect opens the menu for that row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    QPointer<QMenu> menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());

    // The spies start counting only after the first layout, so they see just the change made by
    // the next setPhones.
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    // One phone leaves, one arrives, the menu's phone is renamed.
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel 8", 30, now),
               phoneJson("p4", "android", "New phone", 5, now)});
    settle();
    // No reset, plus one insert and one remove, shows the rows are updated by id: p3 is removed,
    // p4 is inserted, and p2's rename arrives as dataChanged.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_GE(changed.count(), 1);
    // The same list widget survives the update, which is why the open menu can stay attached to
    // it.
    EXPECT_EQ(view.phoneList(), list);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.rowAt(1)->name, QStringLiteral("Pixel 8"));

    // The menu stayed open and still acts on its phone.
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    // The menu's first action asks to disconnect its phone. It must still be p2, the row the menu
    // was opened on, even after the rows changed around it.
    menu->actions().front()->trigger();
    ASSERT_TRUE(view.model().phoneToDisconnect());
    EXPECT_EQ(view.model().phoneToDisconnect()->id, QStringLiteral("p2"));
    ASSERT_TRUE(view.disconnectDialog());
    // Escape cancels the disconnect dialog, which clears phoneToDisconnect.
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view.model().phoneToDisconnect());
    // The menu may already have been destroyed, which the QPointer reports as null.
    if (menu)
        menu->close();
    settle();

    // A menu whose phone leaves the list closes.
    view.openPhoneMenu(rows.index(2), list->viewport()->mapToGlobal(QPoint(10, 10)));
    menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    // p3, the phone of the menu just opened, is left out of this reply.
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel 8", 30, now)});
    settle();
    EXPECT_TRUE(!menu || !menu->isVisible());
}

TEST_F(WindowsWidgetTest, PhonesListKeyboardAndContextMenu)
{
    const QDateTime now = clock.now();
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel", 30, now),
               phoneJson("p3", "ios", "Old iPhone", std::nullopt, now)});
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    settle();
    QListView* list = view.phoneList();
    // TabFocus: the list takes keyboard focus from Tab but not from a click. setFocus below gives
    // it focus directly.
    EXPECT_EQ(list->focusPolicy(), Qt::TabFocus);
    list->setFocus();
    list->setCurrentIndex(view.phoneRows().index(0));
    // From row 0, two Down presses reach row 2 and one Up returns to row 1, so Space then acts on
    // p2.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 2);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), 1);

    // Space opens the menu of the keyboard's row; its item asks about that phone.
    QTest::keyClick(list, Qt::Key_Space);
    QPointer<QMenu> menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    menu->actions().front()->trigger();
    ASSERT_TRUE(view.model().phoneToDisconnect());
    EXPECT_EQ(view.model().phoneToDisconnect()->id, QStringLiteral("p2"));
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
    if (menu)
        menu->close();
    settle();

    // A right click on a row opens that row's menu at the pointer.
    const QPoint at = list->visualRect(view.phoneRows().index(2)).center();
    // A mouse context-menu event is sent straight to the viewport at the centre of row 2, just as
    // a right click would deliver it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
    menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    menu->actions().front()->trigger();
    ASSERT_TRUE(view.model().phoneToDisconnect());
    EXPECT_EQ(view.model().phoneToDisconnect()->id, QStringLiteral("p3"));
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
}

TEST_F(WindowsWidgetTest, TwentyThousandPhonesDrawOnlyTheRowsInView)
{
    const QDateTime now = clock.now();
    setPhones({phoneJson("p1", "ios", "Ann’s iPhone", 10, now), phoneJson("p2", "android", "Pixel", 30, now)});
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(1080, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    PhoneRowDelegate& delegate = view.phoneDelegate();
    QListView* list = view.phoneList();
    ASSERT_EQ(view.phoneRows().rowCount(), 2);
    EXPECT_EQ(list->height(), 2 * PhoneRowDelegate::rowHeight() - 1);

    // A fake list of 20,000 phones straight into the rows (the service caps its replies far lower).
    std::vector<PairedPhone> many;
    for (int i = 0; i < 20000; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        // Odd indices are android and even ones ios. The third field is now minus i % 90 seconds,
        // and the id also fills the last field.
        many.push_back({id, i % 2 ? QStringLiteral("android") : QStringLiteral("ios"), now.addSecs(-(i % 90)),
                        now.addDays(-1), QStringLiteral("Phone %1").arg(i), id});
    }
    // Counters are cleared before the rows are replaced, so only the layout of the 20,000 rows is
    // counted.
    delegate.resetPaintedRowsForTesting();
    view.phoneRows().show(many, now);
    settle();
    ASSERT_EQ(view.phoneRows().rowCount(), 20000);
    // The list stops growing and scrolls within its card.
    EXPECT_EQ(list->height(), PhonesView::kMaxShownPhones * PhoneRowDelegate::rowHeight() - 1);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // The card grows with it, one posted layout request per level.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->parentWidget()->height() == list->height(); },
                                tovi::testing::kPatienceMs));
    // Bound: the rows that fit in the viewport plus two, allowing a partly shown row at each edge.
    const int bound = list->viewport()->height() / PhoneRowDelegate::rowHeight() + 2;
    // Laying out 20,000 rows asked the size of a few only.
    EXPECT_LE(delegate.sizeHintsForTesting(), bound);
    delegate.resetPaintedRowsForTesting();
    list->viewport()->repaint();
    EXPECT_GT(delegate.paintedRowsForTesting(), 0);
    EXPECT_LE(delegate.paintedRowsForTesting(), bound);

    // The keyboard's row far down the list: the list scrolls to it and draws only what it shows.
    list->setFocus();
    // Down from row 15000 makes row 15001 current. The list must scroll it into view and still
    // paint and size only the rows shown.
    list->setCurrentIndex(view.phoneRows().index(15000));
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 15001);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->currentIndex())));
    delegate.resetPaintedRowsForTesting();
    list->viewport()->repaint();
    EXPECT_GT(delegate.paintedRowsForTesting(), 0);
    EXPECT_LE(delegate.paintedRowsForTesting(), bound);
    EXPECT_LE(delegate.sizeHintsForTesting(), bound);
    saveScreenshot(view.grab().toImage(), QStringLiteral("windows"), QStringLiteral("phones-20000"));

    // Its menu acts on that phone.
    QTest::keyClick(list, Qt::Key_Space);
    QPointer<QMenu> menu = view.phoneMenu();
    ASSERT_TRUE(menu);
    menu->actions().front()->trigger();
    ASSERT_TRUE(view.model().phoneToDisconnect());
    // Ids are "p" followed by the index, so row 15001's phone is p15001.
    EXPECT_EQ(view.model().phoneToDisconnect()->id, QStringLiteral("p15001"));
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
}

TEST_F(WindowsWidgetTest, PhonesInlineLayoutAndSheetClosingAfterPairing)
{
    NotesLibrary library(archive, events, clock, pool);
    // With no phones scripted, each new view shows the inline pairing layout instead of a list.
    for (const char* appearance : kAppearances) {
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        PhonesView view(phones(library));
        view.resize(900, 700);
        view.show();
        settle();
        EXPECT_EQ(view.shownLayout(), PhonesLayout::inlinePairing);
        EXPECT_TRUE(view.inlinePairingView()->isVisible());
        saveScreenshot(view.grab().toImage(), QStringLiteral("windows"),
                       QStringLiteral("phones-inline-%1").arg(appearance));
    }

    // Unpaired before the view is built and paired after it shows, so the view switches from
    // inline pairing to the phone list.
    setPaired(false);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    setPaired(true);
    settle();
    EXPECT_EQ(view.shownLayout(), PhonesLayout::phoneList);
    // The sheet is opened while unpaired. Once paired, it stays open through 1199 ms and closes at
    // 1200 ms.
    setPaired(false);
    view.openPairingSheet();
    settle();
    setPaired(true);
    clock.advance(1199ms);
    settle();
    EXPECT_TRUE(view.pairingSheet());
    clock.advance(1ms);
    settle();
    EXPECT_FALSE(view.pairingSheet());
}

// No rendezvous service and no tunnel: the card offers no one-time code, and Phones' inline layout
// says once, under the QR code, how phones pair.
TEST_F(WindowsWidgetTest, WithoutARendezvousServiceTheCardOffersNoCodeAndSaysHowPhonesPair)
{
    auto none = makeClientWithoutAService();
    auto absentTunnel = makeTunnelNotInstalled();
    TunnelManager& absent = *absentTunnel;
    ASSERT_EQ(absent.state().kind(), TunnelState::Kind::notInstalled);
    FakeStatusSource local;
    local.follow(*none);
    local.follow(absent);
    NotesLibrary library(archive, events, clock, pool);
    // The only sentence about the network that may appear anywhere in the view.
    const QString status = QStringLiteral("Phones pair on this network: scan the code, or ask from the Tovi app.");
    for (const char* appearance : kAppearances) {
        SCOPED_TRACE(appearance);
        ThemeScope::setProcessAppearance(QString::fromLatin1(appearance));
        PhonesView view({config, *none, local, library, clock, environment()});
        view.resize(900, 700);
        view.show();
        settle();
        ASSERT_EQ(view.shownLayout(), PhonesLayout::inlinePairing);
        PairingView* card = view.inlinePairingView();
        // With no service, every link button on the card, including any one-time code link, must
        // be hidden.
        for (TLinkButton* link : card->findChildren<TLinkButton*>())
            EXPECT_FALSE(link->isVisibleTo(&view)) << link->label().toStdString();
        auto* statusText = card->findChild<ThemedLabel*>(QStringLiteral("statusText"));
        ASSERT_TRUE(statusText);
        EXPECT_EQ(statusText->text(), status);
        QStringList aboutTheNetwork;
        // Collects every visible label that mentions the network, to prove the status sentence
        // appears exactly once.
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&view) && label->text().contains(QStringLiteral("network")))
                aboutTheNetwork << label->text();
        }
        EXPECT_EQ(aboutTheNetwork, QStringList{status});
        EXPECT_EQ(clippedText(view), QStringList());
        saveScreenshot(view.grab().toImage(), QStringLiteral("windows"),
                       QStringLiteral("phones-inline-local-%1").arg(appearance));
    }
}

TEST_F(WindowsWidgetTest, DisconnectDialogIsPlainTextAndClosingSelectsNoPhone)
{
    const QDateTime now = clock.now();
    // A name with a bell control character, markup and 80 emoji. The row is expected to show the
    // bell as a space and the markup as literal text, keep 54 emoji, and wrap it all in U+2068 and
    // U+2069.
    QString wild = QStringLiteral("a\u0007<b>x</b>");
    for (int i = 0; i < 80; ++i)
        wild += QStringLiteral("😀");
    setPhones({QJsonObject{{"id", "p1"}, {"platform", "ios"}, {"name", wild}, {"addedAt", "2025-01-20T10:00:00Z"}}});
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    settle();
    // The row draws the cleaned name as plain text (a painter's drawText reads no markup).
    ASSERT_EQ(view.phoneRows().rowCount(), 1);
    // Shown as an isolated run, so the name cannot reorder what stands beside it.
    EXPECT_EQ(PhoneRowDelegate::shownName(*view.phoneRows().rowAt(0)),
              QChar(0x2068) + QStringLiteral("a <b>x</b>") + QString(QStringLiteral("😀")).repeated(54) + QChar(0x2069));

    // Asks about the client's only phone directly instead of going through a menu.
    view.askToDisconnect(client->pairedPhones().front());
    ASSERT_TRUE(view.disconnectDialog());
    EXPECT_EQ(view.disconnectDialog()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view.disconnectDialog()->informativeText().startsWith(QStringLiteral("a <b>x</b>😀")));
    EXPECT_FALSE(view.disconnectDialog()->informativeText().contains(QChar(0x07)));
    // Any label that shows the literal "<b>" must use plain text, so the markup is shown as
    // characters and never rendered.
    for (QLabel* label : view.disconnectDialog()->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("<b>"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_TRUE(view.model().phoneToDisconnect());
    // Escape cancels, which leaves no phone selected and the client's list still at one phone.
    QTest::keyClick(view.disconnectDialog(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view.model().phoneToDisconnect());
    EXPECT_EQ(client->pairedPhones().size(), 1u);
    Q_UNUSED(now);
}

TEST_F(WindowsWidgetTest, ResetDialogDefaultsToCancelAndRefusesWhileResetting)
{
    setPaired(true);
    NotesLibrary library(archive, events, clock, pool);
    PhonesView view(phones(library));
    view.resize(900, 700);
    view.show();
    settle();
    ASSERT_EQ(view.shownLayout(), PhonesLayout::phoneList);
    // The DELETE reply never arrives, so the reset stays in progress for the rest of the test.
    ScriptedReply hold;
    hold.neverAnswer = true;
    service.answer("DELETE", "/api/devices/dev-1", hold);

    view.askToReset();
    QMessageBox* box = view.resetDialog();
    ASSERT_TRUE(box);
    // Cancel is both the default and the escape button, so Enter or Escape never confirms the
    // reset.
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(box->escapeButton(), box->defaultButton());
    QAbstractButton* reset = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("Reset and unlink phones"))
            reset = b;
    }
    ASSERT_TRUE(reset);
    reset->click();
    settle();
    EXPECT_TRUE(view.model().resetting());
    auto* button = view.column()->findChild<QWidget*>(QStringLiteral("resetButton"));
    ASSERT_TRUE(button);
    // A second request while the reset is in progress opens no dialog.
    view.askToReset();
    EXPECT_FALSE(view.resetDialog());
}

} // namespace
} // namespace tovi::app::testing

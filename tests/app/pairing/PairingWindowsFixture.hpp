/*
 * Builds, per test, a registered computer whose real configuration, tunnel manager, server
 * supervisor, health monitor and tray presence run on the rendezvous fixture's fake service and
 * clock, with fakes for processes, probes, notifiers and the tray. Members are constructed in
 * declaration order, so each one that takes references to others (tunnel, supervisor,
 * trayPresence, health) is declared after what it uses. SetUp scripts a device that is not yet
 * paired, creates the client, and makes `status` follow the supervisor, the tunnel and the client.
 * The factory methods hand widgets their Sources from these members. setPaired and setPhones
 * rescript one answer and then have the client fetch it, so anything watching the client sees the
 * change.
 */
#pragma once
// What the pairing windows' tests share (the pairing card, onboarding and the Phones section): a
// registered computer on the fake rendezvous service with its configuration, tunnel, server,
// login item and notes library, a pairing environment with fixed names, and helpers that script
// the service's answers.
#include "core/archive/NoteArchive.hpp"
#include "core/archive/NotesLibrary.hpp"
#include "core/base/AppEvents.hpp"
#include "core/base/CoreConversions.hpp"
#include "core/config/AppConfig.hpp"
#include "core/config/LaunchAtLogin.hpp"
#include "core/design/Font.hpp"
#include "core/pairing/LocalPairings.hpp"
#include "core/ports/WindowOpener.hpp"
#include "core/reachability/TunnelManager.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "widgets/design/TLinkButton.hpp"
#include "widgets/pairing/OnboardingFlow.hpp"
#include "widgets/pairing/PhonesView.hpp"
#include "widgets/style/Animations.hpp"
#include "widgets/style/ThemeScope.hpp"
#include "widgets/style/ThemedLabel.hpp"

#include "app/rendezvous/RendezvousFixture.hpp"
#include "core/reachability/HealthMonitor.hpp"
#include "core/shell/TrayPresence.hpp"
#include "support/Patience.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeDesktopNotifier.hpp"
#include "support/app/FakeProcessLauncher.hpp"
#include "support/app/FakeServerStatus.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/FakeTrayHost.hpp"
#include "support/app/FitCheck.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/Screenshot.hpp"
#include "support/app/ScriptedStatusProbe.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThreadPool>

namespace tovi::app::testing {

// An archive holding only `runs`: it lists no notes, loads none and ignores deletes, so a
// NotesLibrary over it sees just the recent runs a test pushes.
class FixedArchive final : public NoteArchive {
public:
    std::vector<NoteRunPair> runs;
    std::vector<NoteRecord> listNotes() override { return {}; }
    std::vector<NoteRunPair> recentRuns(std::int64_t limit) override
    {
        // Clamps the limit to what is stored: with seven runs a limit of 6 gives the first six,
        // and a limit of 10 over three runs gives all three.
        return {runs.begin(), runs.begin() + std::min<std::int64_t>(limit, std::int64_t(runs.size()))};
    }
    std::optional<StoredNote> loadNote(const std::string&) override { return std::nullopt; }
    void deleteNote(const std::string&) override {}
};

// Onboarding needs a window opener; this one ignores every request.
class NullOpener final : public WindowOpener {
public:
    void open(const QString&) override {}
};

class PairingWindowsFixture : public RendezvousFixture {
public:
    // Reads and writes the fixture's `defaults` store, the same store makeClientWithoutAService
    // edits.
    AppConfig config{defaults, ::tovi::app::testing::testAppEnvironment(), ::tovi::testing::testWorkerPool()};
    FakeProcessLauncher launcher;
    ScriptedStatusProbe probe;
    LogRecorder log;
    TunnelManager tunnel{clock, launcher, probe, nullptr, log.sink(), TunnelManager::Options{}};
    ::tovi::testing::ManualTimer indexTimer;
    ServerSupervisor supervisor{clock, indexTimer, ::tovi::testing::testServerPools(), ::tovi::testing::sandboxStores()};
    // The login item's file goes under the fixture's `dir`, and its command is /usr/bin/true.
    LaunchAtLogin login{QString::fromStdString((dir / "autostart").string()), QStringLiteral("/usr/bin/true")};
    NullOpener opener;
    // A server reported as running on port 9876, the port makeTunnelNotInstalled starts its tunnel
    // for; environment() points at it.
    FakeServerStatus runningServer = [] {
        FakeServerStatus server;
        server.status.state = ServerState::running;
        server.port = 9876;
        return server;
    }();
    LocalPairings localPairings;
    FixedArchive archive;
    NotificationCenter notifications;
    AppEvents events{notifications};
    QThreadPool pool;
    // Null until SetUp runs makeClient after storeRegistration, so nothing may dereference it
    // before SetUp.
    std::unique_ptr<Rendezvous> client;
    FakeTrayHost trayHost; // present (SetUp)
    testing::FakeDesktopNotifier notifier;
    testing::FakeAlertPort alerts;
    TrayPresence trayPresence{trayHost, notifier, alerts};
    HealthMonitor health{clock, probe, notifier, supervisor, tunnel, config, log.sink()};
    FakeStatusSource status; // follows the supervisor, the tunnel and the client (SetUp)

    void SetUp() override
    {
        // Fixed font families, a known appearance and no animations keep geometry and screenshots
        // the same from run to run.
        Font::setFamiliesForTesting(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"));
        ThemeScope::setProcessAppearance(QStringLiteral("light"));
        Animations::setOff(true);
        service.scriptRegisteredDevice();
        // Unpaired by default, so views open in their pairing layouts until a test calls
        // setPaired(true).
        service.answerJson("GET", "/api/devices/dev-1", 200, {{"paired", false}});
        storeRegistration();
        client = makeClient();
        trayHost.present = true;
        status.follow(supervisor);
        status.follow(tunnel);
        status.follow(*client);
        // Set to the same URL PairingViewTest gives the running tunnel.
        config.setPublicURL(QStringLiteral("https://quiet-river-1234.example.net"));
    }
    // Tests switch the process-wide appearance while they loop; putting it back to light keeps
    // later tests from starting in dark.
    void TearDown() override { ThemeScope::setProcessAppearance(QStringLiteral("light")); }

    // Fixed host name and LAN address, so the text on the cards does not depend on the machine
    // running the tests.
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
        // The Claude binary lambda captures `this`, so these Sources must not outlive the fixture.
        return {config,       source, rendezvous, localPairings, login,
                windows,      clock,  health,     trayPresence,  [this] { return supervisor.runningClaudeBin(); },
                environment()};
    }
    OnboardingFlow::Sources onboarding() { return onboarding(*client, status, opener); }

    PhonesView::Sources phones(NotesLibrary& library) { return {config, *client, status, library, clock, environment()}; }

    void setPaired(bool paired)
    {
        service.answerJson("GET", "/api/devices/dev-1", 200, {{"paired", paired}});
        // Rescripting alone changes nothing a view sees; the fetch stores the new state in the
        // client, and the views follow the client.
        run([this](auto done) { client->fetchPairedStatus(done); });
    }

    void setPhones(const QJsonArray& phones)
    {
        service.answerJson("GET", "/api/devices/dev-1/paired-phones", 200, {{"phones", phones}});
        // Same pattern as setPaired: the scripted list only reaches views once the client has
        // fetched it.
        run([this](auto done) { client->fetchPairedPhones(done); });
    }

    // Layouts and updates asked for so far are posted events: deliver them.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    // A computer on its own network: no rendezvous service (not registered either) ...
    std::unique_ptr<Rendezvous> makeClientWithoutAService()
    {
        // With the stored id and token gone the client is unregistered, and the .invalid host is a
        // reserved name that never resolves.
        defaults.remove(Rendezvous::kDeviceIdKey);
        defaults.remove(Rendezvous::kTokenKey);
        return makeClient([] { return QStringLiteral("https://rendezvous.tovi.invalid"); });
    }

    // ... and no tunnel program: a tunnel manager that has looked and found none.
    std::unique_ptr<TunnelManager> makeTunnelNotInstalled()
    {
        TunnelManager::Options options;
        // The only candidate is a path nothing creates under `dir`, so the search comes up empty
        // and the state becomes notInstalled, which the Phones test asserts.
        options.candidates = {QString::fromStdString((dir / "no-cloudflared-here").string())};
        auto absent = std::make_unique<TunnelManager>(clock, launcher, probe, nullptr, log.sink(), options);
        // Starting is what makes the manager look for its program; the URL callback is ignored
        // because no tunnel can come up.
        absent->start(9876, [](const QString&) {});
        return absent;
    }

    // A bare card has no window around it: give it the canvas its hosts draw.
    static void onCanvas(QWidget& widget)
    {
        QPalette palette = widget.palette();
        // The colour is resolved for the appearance in force at call time, so call onCanvas after
        // setting the appearance.
        palette.setColor(QPalette::Window, Theme::canvas.resolve(ThemeScope::processAppearance()));
        widget.setPalette(palette);
        // Without auto-fill, Qt does not paint the palette's Window colour behind the widget, and
        // the screenshot would show no canvas.
        widget.setAutoFillBackground(true);
    }
};

// Every screenshot test loops over both appearances and sets each one in turn.
inline constexpr const char* kAppearances[] = {"light", "dark"};

} // namespace tovi::app::testing

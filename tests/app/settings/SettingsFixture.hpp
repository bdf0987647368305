#pragma once
// The services a settings window is built over, on temporary folders: the stored settings with
// the live credential holder, a supervisor, a tunnel manager over a fake launcher, the login item
// in a temporary autostart folder, the keep-awake guard over a counting inhibitor, an updater over
// the fake framework, a recording desktop, and a status source that follows the supervisor and the
// tunnel.
#include "core/config/AppConfig.hpp"
#include "core/config/LaunchAtLogin.hpp"
#include "core/config/SleepGuard.hpp"
#include "core/ports/PowerInhibitPort.hpp"
#include "core/ports/WakeNotifier.hpp"
#include "core/reachability/TunnelManager.hpp"
#include "core/server/ServerSupervisor.hpp"
#include "core/settings/SettingsSceneModel.hpp"
#include "core/updates/UpdaterController.hpp"
#include "http/ServerCredentials.hpp"
#include "platform/UserDefaults.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestServer.hpp"
#include "support/TestWorkerPool.hpp"
#include "support/app/FakeAlertPort.hpp"
#include "support/app/FakeClock.hpp"
#include "support/app/FakeDesktopPort.hpp"
#include "support/app/FakeProcessLauncher.hpp"
#include "support/app/FakeStatusSource.hpp"
#include "support/app/FakeUpdateFramework.hpp"
#include "support/app/FakeUpdateWindow.hpp"
#include "support/app/LogRecorder.hpp"
#include "support/app/ScriptedStatusProbe.hpp"
#include "support/app/TestAppEnvironment.hpp"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace tovi::app::testing {

// Answers each request at once with `available`.
class CountingInhibitor final : public PowerInhibitPort {
public:
    void inhibit(const QString&, const QString&, Done done) override
    {
        ++inhibits;
        done(available);
    }
    bool available = true;
    void release() override { ++releases; }
    int inhibits = 0;
    int releases = 0;
};

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture()
    {
        const QString program = QString::fromStdString((m_dir / "cloudflared").string());
        QFile file(program);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        TunnelManager::Options options;
        options.candidates = {program};
        tunnel = std::make_unique<TunnelManager>(clock, launcher, probe, &wake, log.sink(), options);
        status.follow(*tunnel);
        status.follow(supervisor);

        updater = makeUpdater(kUpdateKey);
    }

    static inline const QString kUpdateKey = QStringLiteral("MCowBQYDK2VwAyEAabcdefghijklmnopqrstuvwxyz0123456789");
    // An updater over the fake framework (`framework`), whose start answers `startError` and whose
    // stored automatic-check setting is `storedAutomatic`.
    std::unique_ptr<UpdaterController> makeUpdater(std::optional<QString> key, std::optional<QString> startError = {},
                                                   bool storedAutomatic = false)
    {
        UpdaterSetup setup;
        setup.publicKey = std::move(key);
        setup.appVersion = QStringLiteral("1.0.0");
        setup.downloadPage = QUrl(QStringLiteral("https://tovi.invalid/download"));
        setup.makeWindow = FakeUpdateWindow::factory(window);
        setup.makeUpdater = [this, startError, storedAutomatic](UpdateUserDriver& driver) {
            auto made = std::make_unique<FakeUpdateFramework>(driver);
            made->startError = startError;
            made->automatic = storedAutomatic;
            framework = made.get();
            return made;
        };
        return std::make_unique<UpdaterController>(std::move(setup), clock, alerts, desktop);
    }

    SettingsSceneModel::Services services()
    {
        return {config,   supervisor, *tunnel,       status,       launchAtLogin, sleepGuard,
                *updater, desktop,    notesFolder(), logsFolder(), kHome};
    }

    // The settings' home folder, other than the process's: "~" and the logs row follow it.
    static inline const QString kHome = QStringLiteral("/home/ann");
    static AppEnvironment settingsEnvironment()
    {
        AppEnvironment values = testAppEnvironment();
        values.homeFolder = kHome.toStdString();
        return values;
    }

    QString autostartFolder() const { return QString::fromStdString((m_dir / "autostart").string()); }
    QString notesFolder() const { return QString::fromStdString((m_dir / "data" / "notes").string()); }
    QString logsFolder() const { return kHome + QStringLiteral("/.local/state/Tovi"); }

    tovi::testing::TempDir m_dir;
    UserDefaults defaults{m_dir / "defaults.json"};
    std::shared_ptr<ServerCredentials> credentials = std::make_shared<ServerCredentials>();
    AppConfig config{defaults, settingsEnvironment(), ::tovi::testing::testWorkerPool(), nullptr, credentials.get()};
    FakeClock clock;
    ::tovi::testing::ManualTimer indexTimer;
    ServerSupervisor supervisor{clock, indexTimer, ::tovi::testing::testServerPools(), ::tovi::testing::sandboxStores()};
    FakeProcessLauncher launcher;
    ScriptedStatusProbe probe;
    WakeNotifier wake;
    LogRecorder log;
    std::unique_ptr<TunnelManager> tunnel;
    FakeStatusSource status; // follows the supervisor and the tunnel
    LaunchAtLogin launchAtLogin{autostartFolder(), QCoreApplication::applicationFilePath()};
    CountingInhibitor inhibitor;
    SleepGuard sleepGuard{inhibitor, defaults};
    FakeAlertPort alerts;
    FakeDesktopPort desktop;
    std::shared_ptr<UpdateWindowCounts> window = std::make_shared<UpdateWindowCounts>();
    FakeUpdateFramework* framework = nullptr;
    std::unique_ptr<UpdaterController> updater;
};

} // namespace tovi::app::testing
